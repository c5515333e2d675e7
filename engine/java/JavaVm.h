#pragma once
// The process's one Java VM.
//
// On a device the application hands its JavaVM* over (Adopt, from its JNI_OnLoad). On desktop
// Start creates one: it loads libjvm at run time (the programs link no JVM), so a machine
// without a JDK runs every other platform and only the Android one fails, with an error that
// names the package to install. The VM lives for the rest of the process.
//
// Env() gives the calling thread's JNIEnv: a Java thread has its own; a native thread is
// attached on its first call, as a daemon (it never keeps the VM from ending), and detached
// when the thread ends.

#include <jni.h>

#include <string>
#include <vector>

namespace velmor::engine::java {

struct JavaVmOptions {
  // Jars or class folders of the application's Java code; the engine's own Java classes are
  // added in front.
  std::vector<std::string> classPath;
  // Further VM options ("-Dname=value" ...).
  std::vector<std::string> options;
};

class JavaVm {
 public:
  // Loads libjvm and creates the VM with -Xrs (the host keeps its signals) and the class path.
  // Once per process: a second call fails. Throws JavaUnavailableError when no libjvm can be
  // loaded, JavaError when the VM does not start.
  static void Start(const JavaVmOptions& options);
  // Takes a VM created by someone else (the application on a device). Its class loader must
  // see the engine's Java classes.
  static void Adopt(JavaVM* vm);
  static bool IsRunning();
  static JavaVM* Vm();

  // The calling thread's environment, attaching a native thread as a daemon. Throws
  // JavaUnavailableError when no VM runs.
  static JNIEnv* Env();

  // The libjvm Start would load: $JAVA_HOME's when JAVA_HOME is set, else the build's JDK.
  // Throws JavaUnavailableError when there is none.
  static std::string LibjvmPath();
  // Where the engine's Java classes are (a jar of the build).
  static std::string EngineClassPath();

  // From now on proxy calls from Java are dropped (answered with null, zero or false): the
  // host's frame loop has ended and nothing may reach it any more.
  static void StopCalls();
  static bool CallsAccepted();

  // The Debian package that installs a JDK.
  static constexpr const char* JDK_PACKAGE = "default-jdk-headless";
};

}  // namespace velmor::engine::java
