/*
 * Turns fault rules, built in code or read from JSON, into misbehaving HTTP replies. A server
 * calls Take with the request's path, which picks a rule and counts its use under the model's
 * mutex, and hands the resulting fault to ServeFault together with the reply it would have given.
 * ServeFault either fills the response at once or installs a content provider that the library
 * runs after the handler has returned. Such providers therefore own the body through a shared
 * pointer and hold a copy of the context, whose `pause` tells them when the server is stopping.
 */
#include "engine/http/testing/FaultModel.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fmt/format.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace velmor::engine::httptest {

namespace {

constexpr std::size_t CHUNK = 64 * 1024;
constexpr const char* SERVER_BASE = "{ServerBase}";

// KindName and KindNamed both search this table, so a new kind needs a row here before a scenario
// file can name it.
constexpr std::pair<Fault::Kind, std::string_view> KIND_NAMES[] = {
    {Fault::Kind::Endless, "endless"},
    {Fault::Kind::Trickle, "trickle"},
    {Fault::Kind::Oversize, "oversize"},
    {Fault::Kind::Substitute, "substitute"},
    {Fault::Kind::Stall, "stall"},
    {Fault::Kind::ShortLength, "short-length"},
    {Fault::Kind::LongLength, "long-length"},
    {Fault::Kind::Status, "status"},
    {Fault::Kind::NeverAnswer, "never-answer"},
    {Fault::Kind::Reset, "reset"},
    {Fault::Kind::IgnoreRange, "ignore-range"},
    {Fault::Kind::EtagChange, "etag-change"},
    {Fault::Kind::Redirect, "redirect"},
    {Fault::Kind::BigHeaders, "big-headers"},
};

bool Matches(const std::string& pattern, const std::string& path) {
  if (!pattern.empty() && pattern.back() == '*') {
    return path.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
  }
  return pattern == path;
}

// Covers the content type as well as the length headers. The library sets these itself along with
// the body, so copying them from the normal reply would send them twice or contradict the faulty
// body.
bool IsLengthHeader(const std::string& name) {
  std::string lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower == "content-length" || lower == "content-type" || lower == "transfer-encoding";
}

// Sends body[0, stop) in paced chunks; false when the client went away or the server stops.
bool SendRange(const std::string& body, std::size_t from, std::size_t stop, std::size_t rate,
               httplib::DataSink& sink, const FaultContext& context) {
  // A paced write carries a twentieth of a second's data: a rate of 2000 gives 100 bytes every 50
  // ms. Below 40 the chunk is a single byte, so a rate of 1 writes one byte and pauses for 1000
  // ms. A rate of 0 means no pacing.
  const std::size_t chunk = rate > 0 ? std::max<std::size_t>(1, rate / 20) : CHUNK;
  for (std::size_t pos = from; pos < stop;) {
    const std::size_t n = std::min(chunk, stop - pos);
    if (!sink.write(body.data() + pos, n)) return false;
    pos += n;
    // Computed from `n`, not `chunk`, so a short last piece waits only for its share. The call is
    // made even with 0 ms, because its result also reports that the server is stopping.
    const int ms = rate > 0 ? static_cast<int>(n * 1000 / rate) : 0;
    if (!context.pause(ms)) return false;
  }
  return true;
}

// The search resumes behind the inserted text, so a replacement that contains `from` is not
// expanded again. `from` must not be empty: it would be found at every position and the loop would
// not end.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// Whether the peer of `fd` hung up (or the socket is gone).
bool PeerGone(int fd) {
  // The time-out of 0 makes this a snapshot that never blocks, which lets NeverAnswer call it
  // between its pauses.
  pollfd p{fd, POLLIN | POLLRDHUP, 0};
  if (::poll(&p, 1, 0) < 0) return true;
  if (p.revents & (POLLHUP | POLLERR | POLLNVAL | POLLRDHUP)) return true;
  if (p.revents & POLLIN) {
    char c;
    // Readable can mean waiting data or an orderly close. Peeking at one byte tells them apart,
    // since only the close yields 0, and leaves any data in the queue.
    return ::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
  }
  return false;
}

// Ends the connection with a reset: no FIN, whatever the server does with the socket after.
void ResetConnection(int fd) {
  if (fd < 0) return;
  // Linger switched on with a time of 0 makes closing the socket discard unsent data and reset the
  // connection.
  linger l{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  // Disconnecting a TCP socket aborts the connection (RST) and leaves the descriptor valid,
  // so the server still closes its own descriptor later.
  sockaddr unspec{};
  unspec.sa_family = AF_UNSPEC;
  ::connect(fd, &unspec, sizeof unspec);
}

// Returns -1 for other address families, which cannot equal the positive ports ConnectionSocket
// looks for.
int PortOf(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET)
    return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  if (address.ss_family == AF_INET6)
    return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  return -1;
}

// Read in binary so that a substitute body keeps its exact bytes. A file that cannot be opened
// raises the same exception type as a malformed scenario.
std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::invalid_argument("fault scenario: cannot read " + file.string());
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

std::string_view Fault::KindName(Kind kind) {
  for (const auto& [k, name] : KIND_NAMES) {
    if (k == kind) return name;
  }
  return "?";
}

std::optional<Fault::Kind> Fault::KindNamed(std::string_view name) {
  for (const auto& [k, n] : KIND_NAMES) {
    if (n == name) return k;
  }
  return std::nullopt;
}

// The mutex cannot be copied, so only the entries are, under the source's lock. The use counts
// come along: a copy of a rule with one use left also has one left.
FaultModel::FaultModel(const FaultModel& other) {
  std::lock_guard<std::mutex> lock(other.mutex_);
  entries_ = other.entries_;
}

// The two locks are taken one after the other, not together, so two threads assigning a pair of
// models to each other cannot deadlock.
FaultModel& FaultModel::operator=(const FaultModel& other) {
  if (this == &other) return *this;
  std::vector<Entry> copy;
  {
    std::lock_guard<std::mutex> lock(other.mutex_);
    copy = other.entries_;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  entries_ = std::move(copy);
  return *this;
}

// Rules keep the order in which they are added, and Take depends on it: a broad pattern added
// first hides a narrower one behind it until its `times` runs out.
void FaultModel::Add(FaultRule rule) {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.push_back(Entry{std::move(rule), 0});
}

void FaultModel::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.clear();
}

bool FaultModel::Empty() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.empty();
}

// The search and the count happen under one lock, so two requests arriving together cannot both
// take the last use of a rule.
std::optional<Fault> FaultModel::Take(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (Entry& entry : entries_) {
    if (!Matches(entry.rule.path, path)) continue;
    // A used-up rule is passed over, not treated as an answer, so rules can follow each other.
    // With a rule of `times` 1 and then an unlimited one for "/version", the first request gets
    // the first fault and later ones the second.
    if (entry.rule.times >= 0 && entry.used >= entry.rule.times) continue;
    ++entry.used;
    return entry.rule.fault;
  }
  return std::nullopt;
}

FaultModel FaultModel::FromJson(std::string_view text, const std::filesystem::path& baseDir) {
  // Parsing runs with exceptions off; malformed text comes back as a discarded value and is
  // reported as std::invalid_argument like the other errors.
  const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object() || !doc.contains("faults") ||
      !doc["faults"].is_array()) {
    throw std::invalid_argument("fault scenario: expected {\"faults\": [...]}");
  }
  FaultModel model;
  std::size_t index = 0;
  for (const nlohmann::json& item : doc["faults"]) {
    // Rules are numbered from 0 in messages, so "rule 0" is the first in the array.
    const std::string where = fmt::format("fault scenario: rule {}", index++);
    if (!item.is_object()) throw std::invalid_argument(where + " is not an object");
    // An absent key gives nothing and leaves the default to the caller, while a key of the wrong
    // type is an error. The document is already parsed here, so hiding the parameter `text` does
    // no harm.
    auto text = [&](const char* key) -> std::optional<std::string> {
      if (!item.contains(key)) return std::nullopt;
      if (!item[key].is_string())
        throw std::invalid_argument(where + ": \"" + key + "\" is not text");
      return item[key].get<std::string>();
    };
    // Refusing negative numbers here keeps the casts to unsigned types below from turning -1 into
    // a huge count.
    auto number = [&](const char* key) -> std::optional<std::int64_t> {
      if (!item.contains(key)) return std::nullopt;
      if (!item[key].is_number_integer() || item[key].get<std::int64_t>() < 0) {
        throw std::invalid_argument(where + ": \"" + key + "\" is not a whole number >= 0");
      }
      return item[key].get<std::int64_t>();
    };
    FaultRule rule;
    rule.path = text("path").value_or("");
    if (rule.path.empty() || rule.path[0] != '/') {
      throw std::invalid_argument(where + ": \"path\" must start with '/'");
    }
    // A missing kind becomes an empty name, which is not in the table, and so is reported as
    // unknown.
    const std::string kindName = text("kind").value_or("");
    const std::optional<Fault::Kind> kind = Fault::KindNamed(kindName);
    if (!kind) throw std::invalid_argument(where + ": unknown kind \"" + kindName + "\"");
    rule.fault.kind = *kind;
    // Without "times" the rule keeps its -1 and applies without limit; a value of 0 makes a rule
    // that Take always passes over.
    if (auto times = number("times")) rule.times = static_cast<int>(*times);
    switch (*kind) {
      case Fault::Kind::Endless:
        break;
      case Fault::Kind::Trickle:
        // An absent rate means one byte a second. An explicit 0 is refused, since SendRange takes
        // 0 as full speed.
        rule.fault.bytesPerSecond = static_cast<std::size_t>(number("rate").value_or(1));
        if (rule.fault.bytesPerSecond == 0) {
          throw std::invalid_argument(where + ": a trickle needs a \"rate\" above 0");
        }
        break;
      case Fault::Kind::Oversize:
      case Fault::Kind::LongLength:
        rule.fault.bytes = static_cast<std::uint64_t>(number("extra").value_or(1));
        break;
      case Fault::Kind::Stall:
        rule.fault.bytes = static_cast<std::uint64_t>(number("after").value_or(0));
        break;
      case Fault::Kind::ShortLength:
        rule.fault.bytes = static_cast<std::uint64_t>(number("length").value_or(0));
        break;
      case Fault::Kind::Substitute:
        // A "file" wins over a "body" when both are given. It is read now, so a missing file fails
        // the load and later edits to it do not show in replies.
        if (auto file = text("file")) {
          rule.fault.body = ReadFile(baseDir / *file);
        } else if (auto body = text("body")) {
          rule.fault.body = *body;
        } else {
          throw std::invalid_argument(where + ": a substitute needs a \"file\" or a \"body\"");
        }
        break;
      case Fault::Kind::Status:
        rule.fault.status = static_cast<int>(number("status").value_or(500));
        if (rule.fault.status < 100 || rule.fault.status > 599) {
          throw std::invalid_argument(where + ": \"status\" is not an HTTP status");
        }
        rule.fault.body = text("body").value_or("");
        break;
      case Fault::Kind::NeverAnswer:
      case Fault::Kind::IgnoreRange:
      case Fault::Kind::EtagChange:
        break;
      case Fault::Kind::Reset:
        rule.fault.bytes = static_cast<std::uint64_t>(number("after").value_or(0));
        break;
      case Fault::Kind::Redirect:
        rule.fault.status = static_cast<int>(number("status").value_or(302));
        if (rule.fault.status < 300 || rule.fault.status > 399) {
          throw std::invalid_argument(where + ": a redirect's \"status\" is not a 3xx");
        }
        // A redirect has no text of its own to configure, so `body` carries its target; ServeFault
        // fills in the placeholders for each request.
        rule.fault.body = text("location").value_or("");
        if (rule.fault.body.empty()) {
          throw std::invalid_argument(where + ": a redirect needs a \"location\"");
        }
        break;
      case Fault::Kind::BigHeaders:
        rule.fault.bytes = static_cast<std::uint64_t>(number("size").value_or(65536));
        break;
    }
    model.Add(std::move(rule));
  }
  return model;
}

// Passing the scenario's own folder lets it name substitute files relative to itself, whatever the
// working directory is.
FaultModel FaultModel::FromFile(const std::filesystem::path& file) {
  return FromJson(ReadFile(file), file.parent_path());
}

std::string WithServerBase(std::string text, const std::string& serverBase) {
  ReplaceAll(text, SERVER_BASE, serverBase);
  return text;
}

std::string SubstitutedBody(const Fault& fault, const FaultContext& context) {
  return WithServerBase(fault.body, context.serverBase);
}

// The suffix goes inside the quotes: "abc" in quotes becomes "abc-changed" in quotes, and a bare
// abc gives the same. The size check keeps a lone quote from being taken for a pair.
std::string Fault::ChangedEtag(const std::string& etag) {
  std::string inner = etag;
  if (inner.size() >= 2 && inner.front() == '"' && inner.back() == '"') {
    inner = inner.substr(1, inner.size() - 2);
  }
  return "\"" + inner + "-changed\"";
}

// Walks the process's open descriptors in /proc/self/fd and compares their addresses with the
// request's. The descriptor returned still belongs to the server, so callers must not close it.
int ConnectionSocket(const std::string& remoteAddress, int remotePort, int localPort) {
  if (remotePort <= 0 || localPort <= 0) return -1;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  int found = -1;
  while (dirent* entry = ::readdir(dir)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    // Skips "." and "..", which are not numbers, and the descriptor opened for this very listing.
    if (end == entry->d_name || *end != '\0' || fd == ::dirfd(dir)) continue;
    sockaddr_storage peer{};
    sockaddr_storage local{};
    socklen_t peerLength = sizeof peer;
    socklen_t localLength = sizeof local;
    // Files and listening sockets have no peer, so the first call fails for them and they drop out
    // here.
    if (::getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0 ||
        ::getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&local), &localLength) !=
            0) {
      continue;
    }
    // A client in the same process has a socket with these two ports the other way round; checking
    // peer against remote and local against local picks the server's end. A match also proves the
    // family is IPv4 or IPv6, which the address conversion below relies on.
    if (PortOf(peer) != remotePort || PortOf(local) != localPort) continue;
    char text[INET6_ADDRSTRLEN] = {};
    const void* raw =
        peer.ss_family == AF_INET
            ? static_cast<const void*>(&reinterpret_cast<sockaddr_in&>(peer).sin_addr)
            : static_cast<const void*>(&reinterpret_cast<sockaddr_in6&>(peer).sin6_addr);
    ::inet_ntop(peer.ss_family, raw, text, sizeof text);
    // With an empty remote address the two ports alone decide.
    if (!remoteAddress.empty() && remoteAddress != text) continue;
    found = static_cast<int>(fd);
    break;
  }
  ::closedir(dir);
  return found;
}

// Starts from the normal status and headers, then lets each kind override what it needs. `normal`
// is taken by value because its body is moved into the reply.
void ServeFault(const Fault& fault, NormalReply normal, httplib::Response& response,
                const FaultContext& context) {
  response.status = normal.status;
  for (const auto& [name, value] : normal.headers) {
    if (!IsLengthHeader(name)) response.set_header(name, value);
  }
  // Shared because the providers below run after this function has returned and its locals are
  // gone.
  auto body = std::make_shared<std::string>(std::move(normal.body));
  const std::string type = normal.contentType;
  switch (fault.kind) {
    case Fault::Kind::Endless: {
      response.status = 200;
      // An empty body would repeat without sending anything, so filler takes its place.
      if (body->empty()) body->assign(CHUNK, 'x');
      response.set_chunked_content_provider(type,
                                            [body, context](std::size_t, httplib::DataSink& sink) {
                                              // One repetition per call; the library calls again
                                              // until this says stop.
                                              if (!sink.write(body->data(), body->size()))
                                                return false;
                                              return context.pause(0);
                                            });
      return;
    }
    case Fault::Kind::Trickle: {
      // A fault built in code can carry a rate of 0, which SendRange would send unpaced; at least
      // one byte a second keeps it a trickle.
      const std::size_t rate = std::max<std::size_t>(1, fault.bytesPerSecond);
      response.set_content_provider(
          body->size(), type,
          [body, rate, context](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            return SendRange(*body, offset, body->size(), rate, sink, context);
          });
      return;
    }
    case Fault::Kind::Oversize: {
      body->append(static_cast<std::size_t>(fault.bytes), 'x');
      response.set_content(std::move(*body), type);
      return;
    }
    case Fault::Kind::Substitute: {
      response.status = 200;
      response.set_content(SubstitutedBody(fault, context), type);
      return;
    }
    case Fault::Kind::Stall: {
      // Capped at the body's size so that SendRange does not read past its end.
      const std::size_t after =
          static_cast<std::size_t>(std::min<std::uint64_t>(fault.bytes, body->size()));
      response.set_content_provider(
          body->size(), type,
          [body, after, context](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            if (offset < after && !SendRange(*body, offset, after, 0, sink, context)) return false;
            // Silence: hold the connection until the client gives up or the server stops.
            while (context.pause(100) && sink.is_writable()) {
            }
            return false;
          });
      return;
    }
    case Fault::Kind::ShortLength: {
      // The cap matters because resize would otherwise pad the body with zero bytes. A 1000-byte
      // body cut to 10 is announced as 10, so the client sees a complete reply.
      body->resize(static_cast<std::size_t>(std::min<std::uint64_t>(fault.bytes, body->size())));
      response.set_content(std::move(*body), type);
      return;
    }
    case Fault::Kind::LongLength: {
      // A 100-byte body with 10 extra is announced as 110; the provider sends the 100 and then
      // gives up.
      const std::size_t announced = body->size() + static_cast<std::size_t>(fault.bytes);
      response.set_content_provider(
          announced, type,
          [body, context](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            if (offset < body->size()) SendRange(*body, offset, body->size(), 0, sink, context);
            return false;  // closes the connection short of the announced length
          });
      return;
    }
    case Fault::Kind::Status: {
      response.status = fault.status;
      response.set_content(fault.body, "text/plain");
      return;
    }
    case Fault::Kind::NeverAnswer: {
      // Nothing is written while the handler runs: hold it until the client hangs up (or the
      // server stops), then end the connection without a word.
      while (context.pause(50) && !(context.socket >= 0 && PeerGone(context.socket))) {
      }
      ResetConnection(context.socket);
      response.status = 500;
      return;
    }
    case Fault::Kind::Reset: {
      const std::size_t after =
          static_cast<std::size_t>(std::min<std::uint64_t>(fault.bytes, body->size()));
      const int socket = context.socket;
      response.set_content_provider(
          body->size(), type,
          [body, after, context, socket](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            // The result is ignored on purpose of the fault: whether or not the bytes went out,
            // the reset follows.
            if (offset < after) SendRange(*body, offset, after, 0, sink, context);
            // The bytes written must reach the peer before the reset discards what is queued.
            context.pause(200);
            ResetConnection(socket);
            return false;
          });
      return;
    }
    case Fault::Kind::IgnoreRange:
    case Fault::Kind::EtagChange: {
      // Applied by the server before ranges (AppliesBeforeRanges); here the reply as it is.
      response.set_content(std::move(*body), type);
      return;
    }
    case Fault::Kind::Redirect: {
      std::string location = fault.body;
      ReplaceAll(location, SERVER_BASE, context.serverBase);
      ReplaceAll(location, "{ServerPort}",
                 context.serverBase.substr(context.serverBase.rfind(':') + 1));
      // Filled in last, so placeholder text inside the request's own target is not expanded by the
      // steps above.
      ReplaceAll(location, "{Path}", context.target);
      response.status = fault.status;
      response.set_header("Location", location);
      response.set_content("moved\n", "text/plain");
      return;
    }
    case Fault::Kind::BigHeaders: {
      // Lines of 1 KiB each ("X-Filler-N: xxx...\r\n"), together `bytes` long.
      std::uint64_t left = fault.bytes;
      for (int n = 0; left > 0; ++n) {
        const std::string name = fmt::format("X-Filler-{}", n);
        // The 4 counts ": " and the line end. "X-Filler-0" has 10 characters, so a full line
        // leaves 1024 - 14 = 1010 for the value.
        const std::size_t overhead = name.size() + 4;
        const std::size_t line = static_cast<std::size_t>(std::min<std::uint64_t>(left, 1024));
        // A last line too short for its own name still gets one character, so the total can run
        // slightly over `bytes`.
        response.set_header(name, std::string(line > overhead ? line - overhead : 1, 'h'));
        left -= line;
      }
      response.set_content(std::move(*body), type);
      return;
    }
  }
}

}  // namespace velmor::engine::httptest
