#pragma once
// How each C++ type maps to and from a JSON value. Records declared with VELMOR_JSON_RECORD,
// strings, booleans, integers (range-checked), floating point numbers, std::optional,
// std::vector, string-keyed maps and raw JsonValue members are supported. Another type can be
// mapped by specialising JsonCodec<T> in namespace velmor::engine with the same two functions.

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "engine/json/JsonValue.h"

namespace velmor::engine {

// Where decoding is and what went wrong: `path` names the member being read
// ("defaults[1].login_url"), `error` is set once by the first failure.
struct JsonDecodeContext {
  std::string path;
  std::string error;

  // Records "PATH: expected WHAT, found KIND" and returns false, for `return ctx.Mismatch(...)`.
  bool Mismatch(std::string_view expected, const JsonValue& found);
  bool Fail(std::string_view message);
};

// The JSON kind of a value as an error message names it: "null", "boolean", "integer",
// "number", "string", "array", "object".
const char* JsonKindName(const JsonValue& value);

template <typename T, typename Enable = void>
struct JsonCodec;  // Read(const JsonValue&, T&, JsonDecodeContext&) -> bool; Write(const T&)

namespace json_detail {

template <typename T>
concept Record = requires(const T* p) {
  VelmorJsonIsRecord(p);
};

// Records that take their scalar members in either JSON scalar type (VELMOR_JSON_LOOSE_SCALARS).
template <typename T>
concept LooseScalars = requires(const T* p) {
  VelmorJsonLooseScalars(p);
};

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

// Keeps ctx.path pointing at a child for the lifetime of the guard.
class PathGuard {
 public:
  PathGuard(JsonDecodeContext& ctx, std::string_view member) : ctx_(ctx), size_(ctx.path.size()) {
    if (!ctx_.path.empty()) ctx_.path += '.';
    ctx_.path += member;
  }
  PathGuard(JsonDecodeContext& ctx, std::size_t index) : ctx_(ctx), size_(ctx.path.size()) {
    ctx_.path += '[';
    ctx_.path += std::to_string(index);
    ctx_.path += ']';
  }
  ~PathGuard() { ctx_.path.resize(size_); }
  PathGuard(const PathGuard&) = delete;
  PathGuard& operator=(const PathGuard&) = delete;

 private:
  JsonDecodeContext& ctx_;
  std::size_t size_;
};

std::string IntegerTypeName(bool isSigned, std::size_t bytes);

}  // namespace json_detail

template <>
struct JsonCodec<bool> {
  static bool Read(const JsonValue& j, bool& out, JsonDecodeContext& ctx) {
    if (!j.is_boolean()) return ctx.Mismatch("boolean", j);
    out = j.get<bool>();
    return true;
  }
  static JsonValue Write(bool v) { return v; }
};

template <>
struct JsonCodec<std::string> {
  static bool Read(const JsonValue& j, std::string& out, JsonDecodeContext& ctx) {
    if (!j.is_string()) return ctx.Mismatch("string", j);
    out = j.get_ref<const std::string&>();
    return true;
  }
  static JsonValue Write(const std::string& v) { return v; }
};

template <typename T>
struct JsonCodec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static bool Read(const JsonValue& j, T& out, JsonDecodeContext& ctx) {
    const std::string name = json_detail::IntegerTypeName(std::is_signed_v<T>, sizeof(T));
    if (j.is_number_unsigned()) {
      const auto u = j.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
        return OutOfRange(j, name, ctx);
      out = static_cast<T>(u);
      return true;
    }
    if (j.is_number_integer()) {
      const auto i = j.get<std::int64_t>();
      if constexpr (std::is_signed_v<T>) {
        if (i < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
            i > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
          return OutOfRange(j, name, ctx);
      } else {
        if (i < 0 || static_cast<std::uint64_t>(i) > std::numeric_limits<T>::max())
          return OutOfRange(j, name, ctx);
      }
      out = static_cast<T>(i);
      return true;
    }
    if (j.is_number_float()) {
      // 3.0 is an integer written with a fraction part; 3.5 is not an integer at all.
      const double d = j.get<double>();
      if (!std::isfinite(d) || std::trunc(d) != d)
        return ctx.Fail("expected " + name + ", found fractional number " + j.dump());
      // Exact powers of two as bounds: max() itself may not be representable as a double.
      const double upper = std::ldexp(1.0, std::numeric_limits<T>::digits);
      const double lower = std::is_signed_v<T> ? -upper : 0.0;
      if (d < lower || d >= upper) return OutOfRange(j, name, ctx);
      out = static_cast<T>(d);
      return true;
    }
    return ctx.Mismatch(name, j);
  }
  static JsonValue Write(T v) { return v; }

 private:
  static bool OutOfRange(const JsonValue& j, const std::string& name, JsonDecodeContext& ctx) {
    return ctx.Fail("number " + j.dump() + " is out of range for " + name);
  }
};

template <typename T>
struct JsonCodec<T, std::enable_if_t<std::is_floating_point_v<T>>> {
  static bool Read(const JsonValue& j, T& out, JsonDecodeContext& ctx) {
    if (!j.is_number()) return ctx.Mismatch("number", j);
    out = j.get<T>();
    return true;
  }
  static JsonValue Write(T v) { return v; }
};

// Raw JSON: taken and written as it is (free-form product data, say).
template <>
struct JsonCodec<JsonValue> {
  static bool Read(const JsonValue& j, JsonValue& out, JsonDecodeContext&) {
    out = j;
    return true;
  }
  static JsonValue Write(const JsonValue& v) { return v; }
};

// Absent member or JSON null: nullopt; anything else must decode as T.
template <typename T>
struct JsonCodec<std::optional<T>> {
  static bool Read(const JsonValue& j, std::optional<T>& out, JsonDecodeContext& ctx) {
    if (j.is_null()) {
      out.reset();
      return true;
    }
    T value{};
    if (!JsonCodec<T>::Read(j, value, ctx)) return false;
    out = std::move(value);
    return true;
  }
  static JsonValue Write(const std::optional<T>& v) {
    return v ? JsonCodec<T>::Write(*v) : JsonValue(nullptr);
  }
};

template <typename T>
struct JsonCodec<std::vector<T>> {
  static bool Read(const JsonValue& j, std::vector<T>& out, JsonDecodeContext& ctx) {
    if (!j.is_array()) return ctx.Mismatch("array", j);
    std::vector<T> items;
    items.reserve(j.size());
    for (std::size_t i = 0; i < j.size(); ++i) {
      json_detail::PathGuard guard(ctx, i);
      T item{};
      if (!JsonCodec<T>::Read(j[i], item, ctx)) return false;
      items.push_back(std::move(item));
    }
    out = std::move(items);
    return true;
  }
  static JsonValue Write(const std::vector<T>& v) {
    JsonValue a = JsonValue::array();
    for (const auto& item : v) a.push_back(JsonCodec<T>::Write(item));
    return a;
  }
};

template <typename Map>
struct JsonMapCodec {
  using T = typename Map::mapped_type;
  static bool Read(const JsonValue& j, Map& out, JsonDecodeContext& ctx) {
    if (!j.is_object()) return ctx.Mismatch("object", j);
    Map items;
    for (auto it = j.begin(); it != j.end(); ++it) {
      json_detail::PathGuard guard(ctx, it.key());
      T item{};
      if (!JsonCodec<T>::Read(it.value(), item, ctx)) return false;
      items.emplace(it.key(), std::move(item));
    }
    out = std::move(items);
    return true;
  }
  static JsonValue Write(const Map& v) {
    JsonValue o = JsonValue::object();
    for (const auto& [key, item] : v) o[key] = JsonCodec<T>::Write(item);
    return o;
  }
};

template <typename T>
struct JsonCodec<std::map<std::string, T>> : JsonMapCodec<std::map<std::string, T>> {};
template <typename T>
struct JsonCodec<std::unordered_map<std::string, T>>
    : JsonMapCodec<std::unordered_map<std::string, T>> {};

namespace json_detail {

template <typename T>
constexpr bool IsInteger = std::is_integral_v<T> && !std::is_same_v<T, bool>;

// A scalar member of a record with loose scalars: the other JSON scalar type is converted;
// everything else reads as strictly as JsonCodec<T>.
template <typename T>
struct LooseScalar {
  static constexpr bool applies = false;
};

template <>
struct LooseScalar<std::string> {
  static constexpr bool applies = true;
  static bool Read(const JsonValue& j, std::string& out, JsonDecodeContext& ctx) {
    if (j.is_number_integer() || j.is_number_unsigned()) {
      out = j.dump();
      return true;
    }
    return JsonCodec<std::string>::Read(j, out, ctx);
  }
};

template <typename T>
requires IsInteger<T>
struct LooseScalar<T> {
  static constexpr bool applies = true;
  static bool Read(const JsonValue& j, T& out, JsonDecodeContext& ctx) {
    if (!j.is_string()) return JsonCodec<T>::Read(j, out, ctx);
    const std::string& text = j.get_ref<const std::string&>();
    const std::string name = IntegerTypeName(std::is_signed_v<T>, sizeof(T));
    const bool negative = !text.empty() && text[0] == '-';
    const std::size_t first = negative ? 1 : 0;
    if (first == text.size()) return ctx.Fail("expected " + name + ", found string " + j.dump());
    // Magnitudes beyond 64 bits are out of range for every member type.
    std::uint64_t magnitude = 0;
    bool tooLarge = false;
    for (std::size_t i = first; i < text.size(); ++i) {
      const char c = text[i];
      if (c < '0' || c > '9') return ctx.Fail("expected " + name + ", found string " + j.dump());
      const auto digit = static_cast<std::uint64_t>(c - '0');
      if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) tooLarge = true;
      if (!tooLarge) magnitude = magnitude * 10 + digit;
    }
    const auto outOfRange = [&] {
      return ctx.Fail("string " + j.dump() + " is out of range for " + name);
    };
    if (tooLarge) return outOfRange();
    if (negative) {
      if constexpr (!std::is_signed_v<T>) {
        if (magnitude != 0) return outOfRange();
        out = 0;
        return true;
      } else {
        // |min| is max + 1.
        const auto limit = static_cast<std::uint64_t>(std::numeric_limits<T>::max()) + 1;
        if (magnitude > limit) return outOfRange();
        out = magnitude == limit ? std::numeric_limits<T>::min()
                                 : static_cast<T>(-static_cast<std::int64_t>(magnitude));
        return true;
      }
    }
    if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return outOfRange();
    out = static_cast<T>(magnitude);
    return true;
  }
};

template <typename T>
requires LooseScalar<T>::applies
struct LooseScalar<std::optional<T>> {
  static constexpr bool applies = true;
  static bool Read(const JsonValue& j, std::optional<T>& out, JsonDecodeContext& ctx) {
    if (j.is_null()) {
      out.reset();
      return true;
    }
    T value{};
    if (!LooseScalar<T>::Read(j, value, ctx)) return false;
    out = std::move(value);
    return true;
  }
};

// Reads one member of record R.
template <typename R, typename M>
bool ReadMember(const JsonValue& j, M& member, JsonDecodeContext& ctx) {
  if constexpr (LooseScalars<R> && LooseScalar<M>::applies) {
    return LooseScalar<M>::Read(j, member, ctx);
  } else {
    return JsonCodec<M>::Read(j, member, ctx);
  }
}

}  // namespace json_detail

// Records: members by name; a missing member (or null for a member that cannot hold null)
// keeps the record's default; unknown members are ignored.
template <typename T>
requires json_detail::Record<T>
struct JsonCodec<T> {
  static bool Read(const JsonValue& j, T& out, JsonDecodeContext& ctx) {
    if (!j.is_object()) return ctx.Mismatch("object", j);
    bool ok = true;
    VelmorJsonVisit(out, [&](const char* name, auto& member) {
      if (!ok) return;
      using M = std::decay_t<decltype(member)>;
      auto it = j.find(name);
      if (it == j.end()) return;
      if (it->is_null() && !json_detail::IsOptional<M>::value && !std::is_same_v<M, JsonValue>)
        return;
      json_detail::PathGuard guard(ctx, name);
      ok = json_detail::ReadMember<T, M>(*it, member, ctx);
    });
    return ok;
  }
  static JsonValue Write(const T& v) {
    JsonValue o = JsonValue::object();
    VelmorJsonVisit(v, [&](const char* name, const auto& member) {
      using M = std::decay_t<decltype(member)>;
      o[name] = JsonCodec<M>::Write(member);
    });
    return o;
  }
};

}  // namespace velmor::engine
