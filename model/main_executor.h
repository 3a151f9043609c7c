#pragma once

// The model's main executor is one thread: the GUI thread in the program, the thread that
// runs a test's one-thread io_context in tests. Whoever runs it binds it once; model entry
// points then check, in debug builds, that they are called from there.
//
//   bindMainExecutorToThisThread();   // app/main, or a test's fixture
//   void SendController::send(...) { assertOnMainExecutor(); ... }
//
// Unbound (a tool, a test that does not bind), the check passes.

namespace velmora {

void bindMainExecutorToThisThread();
// Forgets the binding (a test's fixture, at its end).
void unbindMainExecutor();
bool onMainExecutor();

#ifdef NDEBUG
inline void assertOnMainExecutor() {}
#else
// Aborts with a message naming the caller's thread when a main executor is bound to another thread.
void assertOnMainExecutor();
#endif

}  // namespace velmora
