#pragma once

#include <functional>
#include <utility>

// A callback of one argument returning nothing: either a receiver object with one
// of its member functions, or a plain function. It is copied by value; Owner()
// names the bound receiver so its registrations can be removed when it goes.
template <typename Arg> class CBFunctor1 {
public:
    CBFunctor1() = default;
    CBFunctor1(void (*function)(Arg)) : m_call(function) {}
    template <typename Receiver>
    CBFunctor1(Receiver* receiver, void (Receiver::*member)(Arg))
        : m_call([receiver, member](Arg argument) { (receiver->*member)(argument); }),
          m_owner(receiver) {}

    void operator()(Arg argument) const { m_call(std::forward<Arg>(argument)); }
    explicit operator bool() const { return static_cast<bool>(m_call); }
    const void* Owner() const { return m_owner; }

private:
    std::function<void(Arg)> m_call;
    const void* m_owner = nullptr;
};

// makeFunctor(this, &CReceiver::OnMsg)
template <typename Receiver, typename Arg>
CBFunctor1<Arg> makeFunctor(Receiver* receiver, void (Receiver::*member)(Arg)) {
    return CBFunctor1<Arg>(receiver, member);
}
