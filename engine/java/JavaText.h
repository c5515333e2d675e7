#pragma once
// Texts crossing to and from Java as UTF-16, converted here: JNI's own "modified UTF-8" writes
// NUL as two bytes and characters outside the BMP as two three-byte surrogates, so it cannot
// carry our UTF-8 texts byte for byte. Malformed input (bad UTF-8, lone surrogates) becomes
// U+FFFD.

#include <jni.h>

#include <string>
#include <string_view>

namespace velmor::engine::java {

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// A new local reference to a Java string holding `text`; throws JavaError when the JVM is out
// of memory.
jstring NewJavaString(JNIEnv* env, std::string_view text);
// The text of a Java string (a null reference gives "").
std::string ReadJavaString(JNIEnv* env, jstring text);

}  // namespace velmor::engine::java
