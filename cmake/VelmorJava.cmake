# The JDK of the build: javac for the Java sources (Java 8 class files), jni.h for the engine's
# Java bridge, and the path of libjvm that the bridge loads at run time (nothing links a JVM).
#
# JAVA_HOME (CMake variable or environment) picks the JDK; otherwise the javac on the PATH does,
# followed through its symbolic links to its installation (on Debian
# /usr/lib/jvm/java-17-openjdk-amd64), so jni.h and libjvm come from the same JDK as javac even
# when other JDKs are installed.

set(VELMOR_JDK_PACKAGE default-jdk-headless)

if(NOT JAVA_HOME AND NOT "$ENV{JAVA_HOME}" STREQUAL "")
  set(JAVA_HOME "$ENV{JAVA_HOME}")
endif()
if(NOT JAVA_HOME)
  find_program(VELMOR_JAVAC_ON_PATH javac)
  if(VELMOR_JAVAC_ON_PATH)
    file(REAL_PATH "${VELMOR_JAVAC_ON_PATH}" _velmor_javac)
    get_filename_component(_velmor_jdk_bin "${_velmor_javac}" DIRECTORY)
    get_filename_component(_velmor_jdk_home "${_velmor_jdk_bin}" DIRECTORY)
    set(JAVA_HOME "${_velmor_jdk_home}")
  endif()
endif()

find_package(Java 1.8 COMPONENTS Development)
if(Java_JAVAC_EXECUTABLE)
  find_package(JNI COMPONENTS JVM)
endif()
if(NOT Java_JAVAC_EXECUTABLE OR NOT JNI_FOUND)
  message(FATAL_ERROR
    "No Java development kit found (javac, jni.h and libjvm are needed for the Android bridge "
    "and its tests). Install the Debian package ${VELMOR_JDK_PACKAGE} (bash scripts/setup does), "
    "or point JAVA_HOME at a JDK 8 or newer.")
endif()
include(UseJava)

# Java 8 class files, whatever the JDK's own version.
set(CMAKE_JAVA_COMPILE_FLAGS --release 8 -encoding UTF-8 -Xlint:-options)

get_filename_component(VELMOR_LIBJVM_PATH "${JAVA_JVM_LIBRARY}" REALPATH)
message(STATUS "Java: ${Java_JAVAC_EXECUTABLE} ${Java_VERSION_STRING}; libjvm ${VELMOR_LIBJVM_PATH}")

# Jars every folder may name before the folder that builds them is read.
set(VELMOR_JAVA_OUTPUT_DIR ${PROJECT_BINARY_DIR}/java)
set(VELMOR_HOSTSDK_JAR ${VELMOR_JAVA_OUTPUT_DIR}/velmor-hostsdk.jar)
