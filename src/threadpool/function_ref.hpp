// Non-owning reference to a callable: lets the pool take any lambda through one
// compiled entry point without a heap allocation per parallel call.
#pragma once

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace tessary {

template <class Signature>
class FunctionRef;

// The referenced callable must outlive every call made through the reference;
// the pool only calls it while the publishing frame is waiting, so a lambda on
// the caller's stack is always alive long enough.
template <class R, class... Args>
class FunctionRef<R(Args...)> {
 public:
  template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef> &&
             std::is_invocable_r_v<R, std::remove_reference_t<F>&, Args...>)
  FunctionRef(F&& f) noexcept  // NOLINT: implicit by design, like a function pointer
      : object_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
        call_([](void* object, Args... args) -> R {
          return std::invoke(*static_cast<std::remove_reference_t<F>*>(object),
                             std::forward<Args>(args)...);
        }) {}

  R operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

 private:
  void* object_;
  R (*call_)(void*, Args...);
};

}  // namespace tessary
