#pragma once

#include <pthread.h>

#include <memory>
#include <new>

namespace ardentile {

// An object of each thread that asks for one, made at its first use there and destroyed when
// the thread ends. Unlike a thread_local with a destructor, whose first use makes the C
// library register that destructor and end the process when it has no memory for it, the
// first use here fails as any allocation does, with std::bad_alloc.
template <typename T>
class TThreadOwned {
 public:
  TThreadOwned() {
    if (pthread_key_create(&key_, [](void* object) { delete static_cast<T*>(object); }) != 0)
      throw std::bad_alloc();
  }
  ~TThreadOwned() { pthread_key_delete(key_); }
  TThreadOwned(const TThreadOwned&) = delete;
  TThreadOwned& operator=(const TThreadOwned&) = delete;

  T& Get() {
    if (void* object = pthread_getspecific(key_)) return *static_cast<T*>(object);
    auto object = std::make_unique<T>();
    if (pthread_setspecific(key_, object.get()) != 0) throw std::bad_alloc();
    return *object.release();
  }
  // This thread's object if it has made one, without making it.
  T* Find() const { return static_cast<T*>(pthread_getspecific(key_)); }

 private:
  pthread_key_t key_{};
};

}  // namespace ardentile
