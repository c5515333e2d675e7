// The native host stand-in (see IosHostStandIn.h): the iOS application's side of the native
// interface, with a configurable start-up event and a record of every call.

#include "tools/ioshost/IosHostStandIn.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/sdk/ios/IOSNativeFunctionList.h"
#include "host/sdk/ios/OCEventKey.h"

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;
using velmor::host::sdk::ios::OCEventKeyName;
using velmor::host::sdk::ios::ParseOCEventKey;

// An event to send back to the host after some call, as read from "replies". The key is kept as a
// plain number because that is what the sink takes, and an omitted "param" leaves the text empty.
struct Reply {
  std::int32_t key = 0;
  std::string param;
};

// The settings in force for one run. The initial values here are the defaults, both when no file
// is named and for each member that the file leaves out.
struct Config {
  enum class Delivery { Delayed, Early, Never } delivery = Delivery::Delayed;
  int delayMs = 250;
  int times = 1;
  std::int32_t event = 1008;  // networkcb
  std::string param = R"({"code":0,"msg":"network ready"})";
  // Holds just the overrides from the file. Answer looks here first and falls back to
  // DefaultAnswers for the rest.
  std::map<std::string, json> answers;
  std::map<std::string, Reply> replies;
};

// Doubles as the list of query names that a configuration may override and of the JSON type each
// answer must have. A new query therefore needs an entry here, or ReadConfig rejects its name and
// Answer throws from at().
const std::map<std::string, json>& DefaultAnswers() {
  static const std::map<std::string, json> answers = {
      {"getAppVer", "1.0.0"},
      {"getOs", "iOS"},
      {"getIDFV", "5B1C6A4E-0D3F-4A8B-9C2E-7F6D5E4C3B2A"},
      {"getMobileModel", "iPhone15,2"},
      {"getSysVer", "17.4"},
      {"getCarrier", ""},
      {"getNetworktype", "wifi"},
      {"getChannelId", "appstore"},
      {"getPackageID", "com.velmor.sample"},
      {"getSdkName", "VelmorStandIn"},
      {"getIsWeChatInstall", false},
      {"isSDKInited", true},
      {"joinQQGroup", false},
      {"getOritation", 1},
  };
  return answers;
}

// Declared ahead because ThreadFields calls it, while its body needs S() and so the complete
// StandIn class.
std::string ThreadName();

// JSON string of raw bytes: escapes quotes, backslashes and control characters and passes every
// other byte through unchanged, so the record holds exactly the bytes that crossed.
std::string Quote(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative, pass the
    // test against 0x20 and be escaped as a control character.
    const auto u = static_cast<unsigned char>(c);
    if (c == '"') {
      out += "\\\"";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (u < 0x20) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04x", u);
      out += buffer;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Holds the settings, the sink, the record and the queue of events that a single worker thread
// sends. Calls arrive on the host's threads, are recorded, and may put events in the queue;
// Deliver then calls the sink either on the worker or, for an early start-up event, on the
// caller's own thread.
class StandIn {
 public:
  ~StandIn() { StopWorker(); }

  static void StopAtExit();

  std::string Configure(const char* configPath, const char* recordPath) {
    // Parsed into a local first, so a file that ReadConfig rejects leaves the settings in force as
    // they were.
    Config config;
    if (configPath != nullptr && *configPath != '\0') {
      std::string error = ReadConfig(configPath, config);
      if (!error.empty()) return error;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    config_ = std::move(config);
    recordPath_ = recordPath ? recordPath : "";
    if (!recordPath_.empty()) {
      // Opening for append creates the file if it is absent and keeps lines already there, so a
      // bad path is reported now and not at the first call.
      std::ofstream probe(recordPath_, std::ios::app | std::ios::binary);
      if (!probe) return "cannot write the record file " + recordPath_;
    }
    return {};
  }

  void Record(const std::string& call, const std::vector<std::string>& args) {
    // The counter is shared with Deliver, so calls and events are numbered in one sequence,
    // starting at 1.
    std::string line =
        "{\"seq\":" + std::to_string(++seq_) + ",\"call\":" + Quote(call) + ",\"args\":[";
    for (std::size_t i = 0; i < args.size(); ++i) line += (i ? "," : "") + Quote(args[i]);
    line += "]," + ThreadFields() + "}";
    Append(line);
  }

  void SetSink(VelmorIosEventSink sink) {
    std::lock_guard<std::mutex> lock(mutex_);
    sink_ = sink;
  }

  // Sends an event to the host on the calling thread.
  void Deliver(std::int32_t key, const std::string& param) {
    VelmorIosEventSink sink;
    {
      // The sink is copied under the lock and called without it. The host may call back into this
      // interface from its sink, and those calls take the same non-recursive mutex.
      std::lock_guard<std::mutex> lock(mutex_);
      sink = sink_;
    }
    // Recorded before the sink runs, so the event gets a lower number than calls the host makes in
    // response. With no sink set the line is still written, marked as dropped, and the event is
    // not sent later.
    Append("{\"seq\":" + std::to_string(++seq_) + ",\"deliver\":" +
           Quote(OCEventKeyName(static_cast<velmor::host::sdk::ios::OCEventKey>(key))) +
           ",\"key\":" + std::to_string(key) + ",\"param\":" + Quote(param) + "," + ThreadFields() +
           (sink ? "" : ",\"dropped\":\"no sink\"") + "}");
    if (sink) sink(key, param.c_str());
  }

  void InitOC() {
    // Works on a copy because Deliver and Schedule each lock mutex_ themselves.
    Config config = Snapshot();
    if (config.delivery == Config::Delivery::Never) return;
    // Counts the sends left for the worker. With times 3 and delayMs 250, a delayed delivery is
    // due after 250, 500 and 750 ms; an early one sends the first at once and the other two after
    // 250 and 500 ms. Early with times 1 leaves none to schedule.
    int later = config.times;
    if (config.delivery == Config::Delivery::Early) {
      Deliver(config.event, config.param);
      --later;
    }
    for (int i = 1; i <= later; ++i) {
      Schedule(Clock::now() + std::chrono::milliseconds(config.delayMs) * i, config.event,
               config.param);
    }
  }

  // The configured reply to a call, sent from the stand-in's thread.
  void ReplyTo(const std::string& call) {
    // Copied out so that the lock is released before Schedule takes it again. A call without a
    // configured reply sends nothing.
    std::optional<Reply> reply;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = config_.replies.find(call);
      if (it != config_.replies.end()) reply = it->second;
    }
    if (reply) Schedule(Clock::now(), reply->key, reply->param);
  }

  json Answer(const std::string& query) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = config_.answers.find(query);
    if (it != config_.answers.end()) return it->second;
    return DefaultAnswers().at(query);
  }

  // The text a query returns stays valid until this thread's next call (see the interface).
  const char* Keep(std::string text) {
    thread_local std::string kept;
    kept = std::move(text);
    return kept.c_str();
  }

  bool OnWorkerThread() const { return std::this_thread::get_id() == workerId_; }

 private:
  // An event waiting for its time. The queue is not sorted; Work searches it for the earliest.
  struct Pending {
    Clock::time_point at;
    std::int32_t key;
    std::string param;
  };

  static std::string ReadConfig(const std::string& path, Config& config) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "cannot read the stand-in configuration " + path;
    // Parsing with exceptions turned off yields a discarded value for malformed text, which the
    // next test turns into a message.
    json j = json::parse(in, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
      return "the stand-in configuration " + path + " is not a JSON object";
    }
    auto fail = [&path](const std::string& what) {
      return "the stand-in configuration " + path + ": " + what;
    };
    // Takes an event key as a number or as a member name. A number is not compared with the known
    // keys, so events outside the enumeration can be sent too; a name must be one that
    // ParseOCEventKey recognises.
    auto parseKey = [](const json& v, std::int32_t& out) {
      if (v.is_number_integer()) {
        out = v.get<std::int32_t>();
        return true;
      }
      if (!v.is_string()) return false;
      auto key = ParseOCEventKey(v.get<std::string>());
      if (!key) return false;
      out = static_cast<std::int32_t>(*key);
      return true;
    };
    for (auto& [name, value] : j.items()) {
      if (name == "delivery") {
        const std::string d = value.is_string() ? value.get<std::string>() : "";
        if (d == "delayed") {
          config.delivery = Config::Delivery::Delayed;
        } else if (d == "early") {
          config.delivery = Config::Delivery::Early;
        } else if (d == "never") {
          config.delivery = Config::Delivery::Never;
        } else {
          return fail("\"delivery\" must be \"delayed\", \"early\" or \"never\"");
        }
      } else if (name == "delayMs") {
        // The range is tested on a long long before the value is narrowed to int.
        if (!value.is_number_integer() || value.get<long long>() < 0 ||
            value.get<long long>() > 3600000) {
          return fail("\"delayMs\" must be a whole number of milliseconds from 0 to 3600000");
        }
        config.delayMs = value.get<int>();
      } else if (name == "times") {
        if (!value.is_number_integer() || value.get<long long>() < 1 ||
            value.get<long long>() > 100) {
          return fail("\"times\" must be a whole number from 1 to 100");
        }
        config.times = value.get<int>();
      } else if (name == "event") {
        if (!parseKey(value, config.event)) return fail("\"event\" is no event key");
      } else if (name == "param") {
        if (!value.is_string()) return fail("\"param\" must be a text");
        config.param = value.get<std::string>();
      } else if (name == "answers") {
        if (!value.is_object()) return fail("\"answers\" must be an object");
        for (auto& [query, answer] : value.items()) {
          auto known = DefaultAnswers().find(query);
          if (known == DefaultAnswers().end()) return fail("no query named " + query);
          // The library stores a parsed 1 as an unsigned integer but the default 1 as a signed
          // one, so their types differ although both are whole numbers. The second condition
          // accepts that pair; otherwise a text must replace a text and a truth value a truth
          // value.
          if (answer.type() != known->second.type() &&
              !(answer.is_number_integer() && known->second.is_number_integer())) {
            return fail("the answer of " + query + " has the wrong type");
          }
          config.answers[query] = answer;
        }
      } else if (name == "replies") {
        if (!value.is_object()) return fail("\"replies\" must be an object");
        for (auto& [call, reply] : value.items()) {
          Reply r;
          if (!reply.is_object() || !reply.contains("event") || !parseKey(reply["event"], r.key)) {
            return fail("the reply to " + call + " needs an \"event\" key");
          }
          if (reply.contains("param")) {
            if (!reply["param"].is_string()) return fail("the reply's \"param\" must be a text");
            r.param = reply["param"].get<std::string>();
          }
          config.replies[call] = r;
        }
      } else {
        return fail("unknown member \"" + name + "\"");
      }
    }
    return {};
  }

  Config Snapshot() {
    std::lock_guard<std::mutex> lock(mutex_);
    return config_;
  }

  std::string ThreadFields() {
    // Both clocks and ids are taken on the calling thread, so this must run on the thread that
    // made the call or sends the event.
    const long tid = ::syscall(SYS_gettid);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - loaded_).count();
    return "\"thread\":" + Quote(ThreadName()) + ",\"tid\":" + std::to_string(tid) +
           ",\"ms\":" + std::to_string(ms);
  }

  void Append(const std::string& line) {
    // A lock of its own keeps lines from different threads whole without holding up the queue
    // during file access.
    std::lock_guard<std::mutex> lock(recordMutex_);
    if (recordPath_.empty()) return;
    // The file is opened and closed for each line, so what was recorded is handed to the system
    // even if the host ends abruptly afterwards.
    if (FILE* f = std::fopen(recordPath_.c_str(), "ab")) {
      std::fwrite(line.data(), 1, line.size(), f);
      std::fputc('\n', f);
      std::fclose(f);
    }
  }

  void Schedule(Clock::time_point at, std::int32_t key, std::string param) {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.push_back(Pending{at, key, std::move(param)});
    // The worker starts with the first scheduled event, so a run that schedules none has no extra
    // thread.
    if (!worker_.joinable()) {
      worker_ = std::thread([this] { Work(); });
      // Stop before the host's own statics go at exit (they were made before this, so their
      // destructors run after it): an event in flight must not reach a destroyed host.
      std::atexit(StopAtExit);
      // Set while mutex_ is still held. Work needs that mutex before it can send anything, so
      // ThreadName finds the id in place when the worker records its first event.
      workerId_ = worker_.get_id();
    }
    // Wakes the worker even if it is already waiting for a later event, since the new one may be
    // due sooner.
    wake_.notify_all();
  }

  void Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    // Each pass looks at the queue afresh, so a spurious wake-up, a new event or a stop request
    // needs no special handling. Events still queued when stop_ is set are not sent.
    while (!stop_) {
      if (pending_.empty()) {
        wake_.wait(lock);
        continue;
      }
      auto next = pending_.begin();
      for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        // The strict comparison keeps the first of several events with equal times, so those go
        // out in the order they were scheduled.
        if (it->at < next->at) next = it;
      }
      if (Clock::now() < next->at) {
        wake_.wait_until(lock, next->at);
        continue;
      }
      // Copied and erased before unlocking, because other threads may change the queue while the
      // sink runs.
      Pending due = *next;
      pending_.erase(next);
      lock.unlock();
      Deliver(due.key, due.param);
      lock.lock();
    }
  }

  void StopWorker() {
    {
      // The lock ends with this block, before the join: the worker needs the mutex to see stop_
      // and leave its loop. The join also waits for a delivery in progress.
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
      wake_.notify_all();
    }
    // Runs from the exit handler and again from the destructor; after the first join the thread is
    // no longer joinable, so the second pass does nothing here.
    if (worker_.joinable()) worker_.join();
  }

  // Guards the settings, the sink, the queue and stop_. It is not recursive, so release it before
  // calling a method that locks it.
  std::mutex mutex_;
  Config config_;
  std::string recordPath_;
  VelmorIosEventSink sink_ = nullptr;
  std::deque<Pending> pending_;
  std::condition_variable wake_;
  std::thread worker_;
  std::thread::id workerId_;
  bool stop_ = false;
  std::mutex recordMutex_;
  std::atomic<long> seq_{0};
  const Clock::time_point loaded_ = Clock::now();
};

StandIn& S() {
  static StandIn standIn;
  return standIn;
}

void StandIn::StopAtExit() { S().StopWorker(); }

std::string ThreadName() {
  // On Linux the main thread's id equals the process id.
  if (::syscall(SYS_gettid) == ::getpid()) return "main";
  return S().OnWorkerThread() ? "stand-in" : "other";
}

// A null pointer cannot be turned into a std::string, so it is recorded as a marker text.
std::string Text(const char* text) { return text ? text : "(null)"; }

}  // namespace

extern "C" {

const char* velmor_ios_standin_configure(const char* configPath, const char* recordPath) {
  // Static so that the returned pointer outlives the call; the next configure call replaces the
  // text.
  static std::string error;
  error = S().Configure(configPath, recordPath);
  return error.empty() ? nullptr : error.c_str();
}

void velmor_ios_initOCCallback(VelmorIosEventSink sink) {
  S().Record("initOCCallback", {sink ? "sink" : "(null)"});
  S().SetSink(sink);
}

void velmor_ios_initOC(void) {
  // Recorded first, so that an early start-up event appears after the call that caused it.
  S().Record("initOC", {});
  S().InitOC();
}

// The lists in the interface header expand these macros once per function. #name supplies the text
// for the record, and the same text is the key looked up in "replies" or among the answers, so the
// spelling must match the exported name.
#define VELMOR_STANDIN_TEXT_REQUEST(name, argument) \
  void velmor_ios_##name(const char* argument) {    \
    S().Record(#name, {Text(argument)});            \
    S().ReplyTo(#name);                             \
  }
#define VELMOR_STANDIN_TEXT_QUERY(name, fixed)             \
  const char* velmor_ios_##name(void) {                    \
    S().Record(#name, {});                                 \
    return S().Keep(S().Answer(#name).get<std::string>()); \
  }
#define VELMOR_STANDIN_TRUTH_QUERY(name)          \
  int velmor_ios_##name(void) {                   \
    S().Record(#name, {});                        \
    return S().Answer(#name).get<bool>() ? 1 : 0; \
  }
VELMOR_IOS_TEXT_REQUESTS(VELMOR_STANDIN_TEXT_REQUEST)
VELMOR_IOS_TEXT_QUERIES(VELMOR_STANDIN_TEXT_QUERY)
VELMOR_IOS_TRUTH_QUERIES(VELMOR_STANDIN_TRUTH_QUERY)

void velmor_ios_login(void) {
  // Record and ReplyTo must be given the same name as the function, as the macros do for the
  // others. ReplyTo queues the event and does not wait for it to be sent.
  S().Record("login", {});
  S().ReplyTo("login");
}
void velmor_ios_logout(void) {
  S().Record("logout", {});
  S().ReplyTo("logout");
}
void velmor_ios_vipWithCustomerMehtod(void) {
  S().Record("vipWithCustomerMehtod", {});
  S().ReplyTo("vipWithCustomerMehtod");
}
void velmor_ios_enterCommunity(void) {
  S().Record("enterCommunity", {});
  S().ReplyTo("enterCommunity");
}
void velmor_ios_accountDelete(void) {
  S().Record("accountDelete", {});
  S().ReplyTo("accountDelete");
}
void velmor_ios_initSDK(void) {
  S().Record("initSDK", {});
  S().ReplyTo("initSDK");
}
void velmor_ios_AccountManagerView(void) {
  S().Record("AccountManagerView", {});
  S().ReplyTo("AccountManagerView");
}
void velmor_ios_showRPA(void) {
  S().Record("showRPA", {});
  S().ReplyTo("showRPA");
}
void velmor_ios_unreadMessage(void) {
  S().Record("unreadMessage", {});
  S().ReplyTo("unreadMessage");
}

void velmor_ios_chooseImage(int useCrop) {
  S().Record("chooseImage", {useCrop ? "true" : "false"});
  S().ReplyTo("chooseImage");
}

int velmor_ios_joinQQGroup(const char* uin, const char* key) {
  // Returns its result directly from the answers, so no reply event is looked up for it.
  S().Record("joinQQGroup", {Text(uin), Text(key)});
  return S().Answer("joinQQGroup").get<bool>() ? 1 : 0;
}

// The tests' broken application leaves this one out.
#ifndef VELMOR_STANDIN_WITHOUT_GETORITATION
int32_t velmor_ios_getOritation(void) {
  S().Record("getOritation", {});
  return S().Answer("getOritation").get<std::int32_t>();
}
#endif

}  // extern "C"
