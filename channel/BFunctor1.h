#pragma once

#include <cstdint>
#include <functional>
#include <utility>

// A callback of one argument returning the receiver's result code (0 for
// success): either a receiver object with one of its member functions, or a
// plain function. A member that cannot refuse may return nothing, which
// answers 0. It is copied by value; Owner() names the bound receiver so its
// registrations can be removed when it goes.
template <typename Arg> class CBFunctor1 {
public:
    CBFunctor1() = default;
    CBFunctor1(int32_t (*function)(Arg)) : m_call(function) {}
    template <typename Receiver>
    CBFunctor1(Receiver* receiver, int32_t (Receiver::*member)(Arg))
        : m_call([receiver, member](Arg argument) { return (receiver->*member)(argument); }),
          m_owner(receiver) {}
    template <typename Receiver>
    CBFunctor1(Receiver* receiver, void (Receiver::*member)(Arg))
        : m_call([receiver, member](Arg argument) {
              (receiver->*member)(argument);
              return int32_t{0};
          }),
          m_owner(receiver) {}

    int32_t operator()(Arg argument) const { return m_call(std::forward<Arg>(argument)); }
    explicit operator bool() const { return static_cast<bool>(m_call); }
    const void* Owner() const { return m_owner; }

private:
    std::function<int32_t(Arg)> m_call;
    const void* m_owner = nullptr;
};

// makeFunctor(this, &CReceiver::OnMsg)
template <typename Receiver, typename Arg, typename Result>
CBFunctor1<Arg> makeFunctor(Receiver* receiver, Result (Receiver::*member)(Arg)) {
    return CBFunctor1<Arg>(receiver, member);
}
