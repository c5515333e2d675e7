/*
 * Finds, starts or takes over the process's Java VM and hands each thread its JNIEnv. Start and
 * Adopt run under one mutex and both end in TakeVm, which fills the JNI cache before the VM
 * becomes visible to others. From then on Env() serves any thread, from a thread-local copy after
 * its first call. The VM pointer is not reset once set, and the flag behind CallsAccepted only
 * goes from true to false.
 */
#include "engine/java/JavaVm.h"

#include <dlfcn.h>
#include <fmt/format.h>

#include <atomic>
#include <filesystem>
#include <mutex>

#include "engine/app/InstalledFiles.h"
#include "engine/java/JavaError.h"
#include "engine/java/JniCache.h"

namespace velmor::engine::java {

namespace {

std::atomic<JavaVM*> theVm{nullptr};
std::atomic<bool> callsAccepted{true};
std::mutex startMutex;

// The calling thread's environment; a native thread attached here is detached when it ends.
struct ThreadAttachment {
  JNIEnv* env = nullptr;
  bool attachedHere = false;
  ~ThreadAttachment() {
    JavaVM* vm = theVm.load();
    // Only a thread attached by Env() is detached here; a thread that Java or other code attached
    // is left to its owner.
    if (attachedHere && vm != nullptr) vm->DetachCurrentThread();
  }
};
thread_local ThreadAttachment attachment;

void TakeVm(JavaVM* vm, JNIEnv* env) {
  detail::InitCache(env);
  attachment.env = env;
  // Stored last: another thread that sees a VM can rely on a filled cache, and if InitCache
  // throws, IsRunning() stays false.
  theVm = vm;
}

}  // namespace

std::string JavaVm::LibjvmPath() {
  namespace fs = std::filesystem;
  const char* javaHome = std::getenv("JAVA_HOME");
  // An empty JAVA_HOME counts as unset. One that is set but holds no libjvm is an error rather
  // than a fallback, so a wrong setting does not silently pick another JDK.
  if (javaHome != nullptr && *javaHome != '\0') {
    for (const char* relative : {"lib/server/libjvm.so", "jre/lib/server/libjvm.so",
                                 "lib/amd64/server/libjvm.so", "jre/lib/amd64/server/libjvm.so"}) {
      const fs::path candidate = fs::path(javaHome) / relative;
      if (fs::exists(candidate)) return candidate.string();
    }
    throw JavaUnavailableError(fmt::format(
        "JAVA_HOME is {}, which holds no libjvm.so (looked in lib/server and jre/lib/server); "
        "point JAVA_HOME at a JDK, unset it to use the build's JDK, or install the Debian "
        "package {}",
        javaHome, JDK_PACKAGE));
  }
  const std::string built = VELMOR_LIBJVM_PATH;
  if (!built.empty() && fs::exists(built)) return built;
  throw JavaUnavailableError(fmt::format(
      "no Java runtime: the JDK this program was built with ({}) is not installed; install the "
      "Debian package {} (or set JAVA_HOME to a JDK)",
      built.empty() ? "none" : built, JDK_PACKAGE));
}

std::string JavaVm::EngineClassPath() {
  return InstalledFiles::FindData("java/velmor-engine-java.jar", VELMOR_ENGINE_JAVA_JAR);
}

void JavaVm::Start(const JavaVmOptions& options) {
  std::lock_guard<std::mutex> lock(startMutex);
  if (theVm.load() != nullptr) {
    throw JavaError("a Java VM already runs in this process (there is one per process)");
  }
  const std::string path = LibjvmPath();
  // The handle is not closed after a successful start, since the VM's code must stay loaded for as
  // long as the process runs.
  void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
  if (library == nullptr) {
    const char* why = ::dlerror();
    throw JavaUnavailableError(fmt::format("cannot load the Java VM {}: {}; install the Debian "
                                           "package {} (or set JAVA_HOME to a JDK)",
                                           path, why ? why : "unknown error", JDK_PACKAGE));
  }
  using CreateFn = jint (*)(JavaVM**, void**, void*);
  using CreatedFn = jint (*)(JavaVM**, jsize, jsize*);
  auto create = reinterpret_cast<CreateFn>(::dlsym(library, "JNI_CreateJavaVM"));
  auto created = reinterpret_cast<CreatedFn>(::dlsym(library, "JNI_GetCreatedJavaVMs"));
  if (create == nullptr || created == nullptr) {
    throw JavaUnavailableError(fmt::format("{} is not a Java VM library (no JNI_CreateJavaVM)", path));
  }
  JavaVM* existing = nullptr;
  jsize count = 0;
  // Catches a VM that other code in the process created, which theVm does not know about.
  if (created(&existing, 1, &count) == JNI_OK && count > 0) {
    throw JavaError("a Java VM already runs in this process (there is one per process)");
  }

  // The engine's jar comes first, so its classes win over duplicates in later entries. With one
  // application jar the option reads "-Djava.class.path=engine.jar:app.jar".
  std::string classPath = "-Djava.class.path=" + EngineClassPath();
  for (const std::string& entry : options.classPath) classPath += ":" + entry;
  std::vector<std::string> texts = {"-Xrs", classPath};
  texts.insert(texts.end(), options.options.begin(), options.options.end());
  std::vector<JavaVMOption> vmOptions;
  // Each option points into a string of texts, so texts must be complete before this loop and stay
  // unchanged until create returns; growing it could move the characters.
  for (std::string& text : texts) vmOptions.push_back(JavaVMOption{text.data(), nullptr});
  JavaVMInitArgs args{};
  args.version = JNI_VERSION_1_8;
  args.nOptions = static_cast<jint>(vmOptions.size());
  args.options = vmOptions.data();
  // An option the VM does not recognize makes the start fail instead of being skipped.
  args.ignoreUnrecognized = JNI_FALSE;
  JavaVM* vm = nullptr;
  JNIEnv* env = nullptr;
  const jint rc = create(&vm, reinterpret_cast<void**>(&env), &args);
  if (rc != JNI_OK) {
    throw JavaError(fmt::format("the Java VM {} did not start (JNI error {})", path, rc));
  }
  // Creating the VM attaches the calling thread, so env belongs to this thread and is cached
  // without marking it for detaching.
  TakeVm(vm, env);
}

void JavaVm::Adopt(JavaVM* vm) {
  std::lock_guard<std::mutex> lock(startMutex);
  if (theVm.load() != nullptr) throw JavaError("a Java VM is already in use");
  JNIEnv* env = nullptr;
  // GetEnv succeeds only on a thread that is already attached; it does not attach one. The thread
  // matters because FindClass in InitCache searches the class loader of the calling Java code.
  if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_8) != JNI_OK) {
    throw JavaError("Adopt must run on a thread of the Java VM");
  }
  TakeVm(vm, env);
}

bool JavaVm::IsRunning() { return theVm.load() != nullptr; }

JavaVM* JavaVm::Vm() { return theVm.load(); }

JNIEnv* JavaVm::Env() {
  if (attachment.env != nullptr) return attachment.env;
  JavaVM* vm = theVm.load();
  if (vm == nullptr) throw JavaUnavailableError("no Java VM runs in this process");
  JNIEnv* env = nullptr;
  const jint rc = vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_8);
  if (rc == JNI_OK) {
    // Already attached by someone else: the environment is kept, but attachedHere stays false.
    attachment.env = env;
    return env;
  }
  // Only "detached" can be cured by attaching; other codes, such as an unsupported JNI version,
  // are errors.
  if (rc != JNI_EDETACHED) throw JavaError(fmt::format("JNI GetEnv failed ({})", rc));
  JavaVMAttachArgs args{JNI_VERSION_1_8, const_cast<char*>("velmor-native"), nullptr};
  if (vm->AttachCurrentThreadAsDaemon(reinterpret_cast<void**>(&env), &args) != JNI_OK) {
    throw JavaError("cannot attach this thread to the Java VM");
  }
  attachment.env = env;
  attachment.attachedHere = true;
  return env;
}

void JavaVm::StopCalls() { callsAccepted = false; }

bool JavaVm::CallsAccepted() { return callsAccepted.load(); }

}  // namespace velmor::engine::java
