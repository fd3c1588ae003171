// Tells the race detector (ThreadSanitizer) of an order between threads it
// cannot see: one made inside an uninstrumented library, such as Qt's thread
// pools and event queues, whose locks are futexes. Nothing in other builds.
#pragma once

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TOLVANE_RACE_DETECTOR 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define TOLVANE_RACE_DETECTOR 1
#endif

#ifdef TOLVANE_RACE_DETECTOR
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
extern "C" void __tsan_mutex_destroy(void* addr, unsigned flags);
#endif

// What this thread did before HandOffRelease(token) happens before what a
// thread does after a later HandOffAcquire(token).
inline void HandOffRelease([[maybe_unused]] const void* token) {
#ifdef TOLVANE_RACE_DETECTOR
  __tsan_release(const_cast<void*>(token));
#endif
}

inline void HandOffAcquire([[maybe_unused]] const void* token) {
#ifdef TOLVANE_RACE_DETECTOR
  __tsan_acquire(const_cast<void*>(token));
#endif
}

// The lock at lock is gone. A std::mutex ends without telling the detector,
// so a later lock at the same place (an object on the stack where another
// was) would inherit the old one's order against other locks and make up a
// deadlock.
inline void ForgetLock([[maybe_unused]] const void* lock) {
#ifdef TOLVANE_RACE_DETECTOR
  __tsan_mutex_destroy(const_cast<void*>(lock), 0);
#endif
}
