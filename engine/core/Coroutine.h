#pragma once
// The one place that picks the coroutine header. Everything else in the engine and the host
// spells coroutine types as velmor::engine::coro::..., so a toolchain whose C++ library only has
// <experimental/coroutine> compiles the same sources.

#if __has_include(<coroutine>)
#include <coroutine>
#endif

#if defined(__cpp_lib_coroutine)
namespace velmor::engine::coro {
using std::coroutine_handle;
using std::coroutine_traits;
using std::noop_coroutine;
using std::suspend_always;
using std::suspend_never;
}  // namespace velmor::engine::coro
#elif __has_include(<experimental/coroutine>)
#include <experimental/coroutine>
namespace velmor::engine::coro {
using std::experimental::coroutine_handle;
using std::experimental::coroutine_traits;
using std::experimental::noop_coroutine;
using std::experimental::suspend_always;
using std::experimental::suspend_never;
}  // namespace velmor::engine::coro
#else
#error "no coroutine support in this C++ library"
#endif
