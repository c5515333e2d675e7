#pragma once
// Declaring a record's JSON members once:
//
//   struct ServerData { std::string serverKey; std::string login_url; };
//   VELMOR_JSON_RECORD(ServerData, serverKey, login_url)
//
// at namespace scope, in the record's own namespace, after the struct; or, inside the struct
// body, VELMOR_JSON_RECORD_INSIDE(ServerData, serverKey, login_url). Each member maps to the
// JSON member of the same name, in the order listed (which is the order ToJson writes). Member
// types may be other records, std::optional, std::vector and the rest of JsonCodec.h. Up to 48
// members.
//
// A record read from services written in loosely typed languages can also opt in to taking
// each of its own scalar members in the other JSON scalar type, after VELMOR_JSON_RECORD:
//
//   VELMOR_JSON_LOOSE_SCALARS(ApkData)
//
// Then a JSON integer for a text member becomes its decimal text (35 -> "35"), and a JSON text
// for an integer member is taken when it is an optional "-" and decimal digits only and fits
// the member's type ("1" -> 1; "+1", " 1", "1.0", "1e3", "" and out-of-range values stay errors
// with their path). Fractions, booleans, arrays and objects stay as strict as without it, and
// so do nested records that do not opt in themselves.

#include <type_traits>

// clang-format off
#define VELMOR_JSON_PP_NARG(...) VELMOR_JSON_PP_NARG_(__VA_ARGS__, 48, 47, 46, 45, 44, 43, 42, 41, 40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1)
#define VELMOR_JSON_PP_NARG_(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, _11, _12, _13, _14, _15, _16, _17, _18, _19, _20, _21, _22, _23, _24, _25, _26, _27, _28, _29, _30, _31, _32, _33, _34, _35, _36, _37, _38, _39, _40, _41, _42, _43, _44, _45, _46, _47, _48, N, ...) N
#define VELMOR_JSON_PP_CAT(a, b) VELMOR_JSON_PP_CAT_(a, b)
#define VELMOR_JSON_PP_CAT_(a, b) a##b
#define VELMOR_JSON_FOR_EACH(m, ...) \
  VELMOR_JSON_PP_CAT(VELMOR_JSON_FE_, VELMOR_JSON_PP_NARG(__VA_ARGS__))(m, __VA_ARGS__)
#define VELMOR_JSON_FE_1(m, x) m(x)
#define VELMOR_JSON_FE_2(m, x, ...) m(x) VELMOR_JSON_FE_1(m, __VA_ARGS__)
#define VELMOR_JSON_FE_3(m, x, ...) m(x) VELMOR_JSON_FE_2(m, __VA_ARGS__)
#define VELMOR_JSON_FE_4(m, x, ...) m(x) VELMOR_JSON_FE_3(m, __VA_ARGS__)
#define VELMOR_JSON_FE_5(m, x, ...) m(x) VELMOR_JSON_FE_4(m, __VA_ARGS__)
#define VELMOR_JSON_FE_6(m, x, ...) m(x) VELMOR_JSON_FE_5(m, __VA_ARGS__)
#define VELMOR_JSON_FE_7(m, x, ...) m(x) VELMOR_JSON_FE_6(m, __VA_ARGS__)
#define VELMOR_JSON_FE_8(m, x, ...) m(x) VELMOR_JSON_FE_7(m, __VA_ARGS__)
#define VELMOR_JSON_FE_9(m, x, ...) m(x) VELMOR_JSON_FE_8(m, __VA_ARGS__)
#define VELMOR_JSON_FE_10(m, x, ...) m(x) VELMOR_JSON_FE_9(m, __VA_ARGS__)
#define VELMOR_JSON_FE_11(m, x, ...) m(x) VELMOR_JSON_FE_10(m, __VA_ARGS__)
#define VELMOR_JSON_FE_12(m, x, ...) m(x) VELMOR_JSON_FE_11(m, __VA_ARGS__)
#define VELMOR_JSON_FE_13(m, x, ...) m(x) VELMOR_JSON_FE_12(m, __VA_ARGS__)
#define VELMOR_JSON_FE_14(m, x, ...) m(x) VELMOR_JSON_FE_13(m, __VA_ARGS__)
#define VELMOR_JSON_FE_15(m, x, ...) m(x) VELMOR_JSON_FE_14(m, __VA_ARGS__)
#define VELMOR_JSON_FE_16(m, x, ...) m(x) VELMOR_JSON_FE_15(m, __VA_ARGS__)
#define VELMOR_JSON_FE_17(m, x, ...) m(x) VELMOR_JSON_FE_16(m, __VA_ARGS__)
#define VELMOR_JSON_FE_18(m, x, ...) m(x) VELMOR_JSON_FE_17(m, __VA_ARGS__)
#define VELMOR_JSON_FE_19(m, x, ...) m(x) VELMOR_JSON_FE_18(m, __VA_ARGS__)
#define VELMOR_JSON_FE_20(m, x, ...) m(x) VELMOR_JSON_FE_19(m, __VA_ARGS__)
#define VELMOR_JSON_FE_21(m, x, ...) m(x) VELMOR_JSON_FE_20(m, __VA_ARGS__)
#define VELMOR_JSON_FE_22(m, x, ...) m(x) VELMOR_JSON_FE_21(m, __VA_ARGS__)
#define VELMOR_JSON_FE_23(m, x, ...) m(x) VELMOR_JSON_FE_22(m, __VA_ARGS__)
#define VELMOR_JSON_FE_24(m, x, ...) m(x) VELMOR_JSON_FE_23(m, __VA_ARGS__)
#define VELMOR_JSON_FE_25(m, x, ...) m(x) VELMOR_JSON_FE_24(m, __VA_ARGS__)
#define VELMOR_JSON_FE_26(m, x, ...) m(x) VELMOR_JSON_FE_25(m, __VA_ARGS__)
#define VELMOR_JSON_FE_27(m, x, ...) m(x) VELMOR_JSON_FE_26(m, __VA_ARGS__)
#define VELMOR_JSON_FE_28(m, x, ...) m(x) VELMOR_JSON_FE_27(m, __VA_ARGS__)
#define VELMOR_JSON_FE_29(m, x, ...) m(x) VELMOR_JSON_FE_28(m, __VA_ARGS__)
#define VELMOR_JSON_FE_30(m, x, ...) m(x) VELMOR_JSON_FE_29(m, __VA_ARGS__)
#define VELMOR_JSON_FE_31(m, x, ...) m(x) VELMOR_JSON_FE_30(m, __VA_ARGS__)
#define VELMOR_JSON_FE_32(m, x, ...) m(x) VELMOR_JSON_FE_31(m, __VA_ARGS__)
#define VELMOR_JSON_FE_33(m, x, ...) m(x) VELMOR_JSON_FE_32(m, __VA_ARGS__)
#define VELMOR_JSON_FE_34(m, x, ...) m(x) VELMOR_JSON_FE_33(m, __VA_ARGS__)
#define VELMOR_JSON_FE_35(m, x, ...) m(x) VELMOR_JSON_FE_34(m, __VA_ARGS__)
#define VELMOR_JSON_FE_36(m, x, ...) m(x) VELMOR_JSON_FE_35(m, __VA_ARGS__)
#define VELMOR_JSON_FE_37(m, x, ...) m(x) VELMOR_JSON_FE_36(m, __VA_ARGS__)
#define VELMOR_JSON_FE_38(m, x, ...) m(x) VELMOR_JSON_FE_37(m, __VA_ARGS__)
#define VELMOR_JSON_FE_39(m, x, ...) m(x) VELMOR_JSON_FE_38(m, __VA_ARGS__)
#define VELMOR_JSON_FE_40(m, x, ...) m(x) VELMOR_JSON_FE_39(m, __VA_ARGS__)
#define VELMOR_JSON_FE_41(m, x, ...) m(x) VELMOR_JSON_FE_40(m, __VA_ARGS__)
#define VELMOR_JSON_FE_42(m, x, ...) m(x) VELMOR_JSON_FE_41(m, __VA_ARGS__)
#define VELMOR_JSON_FE_43(m, x, ...) m(x) VELMOR_JSON_FE_42(m, __VA_ARGS__)
#define VELMOR_JSON_FE_44(m, x, ...) m(x) VELMOR_JSON_FE_43(m, __VA_ARGS__)
#define VELMOR_JSON_FE_45(m, x, ...) m(x) VELMOR_JSON_FE_44(m, __VA_ARGS__)
#define VELMOR_JSON_FE_46(m, x, ...) m(x) VELMOR_JSON_FE_45(m, __VA_ARGS__)
#define VELMOR_JSON_FE_47(m, x, ...) m(x) VELMOR_JSON_FE_46(m, __VA_ARGS__)
#define VELMOR_JSON_FE_48(m, x, ...) m(x) VELMOR_JSON_FE_47(m, __VA_ARGS__)
// clang-format on

#define VELMOR_JSON_VISIT_MEMBER_(m) velmorVisit(#m, velmorRecord.m);

#define VELMOR_JSON_RECORD(Type, ...)                                                   \
  [[maybe_unused]] inline std::true_type VelmorJsonIsRecord(const Type*) { return {}; } \
  template <typename VelmorVisitor>                                                     \
  inline void VelmorJsonVisit(Type& velmorRecord, VelmorVisitor&& velmorVisit) {        \
    VELMOR_JSON_FOR_EACH(VELMOR_JSON_VISIT_MEMBER_, __VA_ARGS__)                        \
  }                                                                                     \
  template <typename VelmorVisitor>                                                     \
  inline void VelmorJsonVisit(const Type& velmorRecord, VelmorVisitor&& velmorVisit) {  \
    VELMOR_JSON_FOR_EACH(VELMOR_JSON_VISIT_MEMBER_, __VA_ARGS__)                        \
  }

#define VELMOR_JSON_LOOSE_SCALARS(Type) \
  [[maybe_unused]] inline std::true_type VelmorJsonLooseScalars(const Type*) { return {}; }

#define VELMOR_JSON_RECORD_INSIDE(Type, ...)                                           \
  friend std::true_type VelmorJsonIsRecord(const Type*) { return {}; }                 \
  template <typename VelmorVisitor>                                                    \
  friend void VelmorJsonVisit(Type& velmorRecord, VelmorVisitor&& velmorVisit) {       \
    VELMOR_JSON_FOR_EACH(VELMOR_JSON_VISIT_MEMBER_, __VA_ARGS__)                       \
  }                                                                                    \
  template <typename VelmorVisitor>                                                    \
  friend void VelmorJsonVisit(const Type& velmorRecord, VelmorVisitor&& velmorVisit) { \
    VELMOR_JSON_FOR_EACH(VELMOR_JSON_VISIT_MEMBER_, __VA_ARGS__)                       \
  }
