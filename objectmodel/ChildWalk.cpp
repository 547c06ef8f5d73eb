/*
 * Steps a shared position through a parent's child list, optionally within one class. StepFirst
 * and StepNext pick a candidate and Land accepts it or ends the walk; once ended, only StepFirst
 * starts it again.
 */
#include "objectmodel/ChildWalk.h"

CVqsObject* CChildWalk::StepFirst(CChildList& children, const CId* classId) {
    return Land(children, classId ? children.lower_bound(*classId) : children.begin(), classId);
}

CVqsObject* CChildWalk::StepNext(CChildList& children, const CId* classId) {
    switch (m_state) {
    case State::NotStarted:
    case State::End:
        m_state = State::End;
        return nullptr;
    case State::BeforeFirst:
        return StepFirst(children, classId);
    case State::On:
        break;
    }
    auto candidate = std::next(m_position);
    // A position moved back onto a child of an earlier class: children of that
    // class attached since then come before the walk's class.
    if (classId && candidate != children.end() && candidate->first < *classId)
        candidate = children.lower_bound(*classId);
    return Land(children, candidate, classId);
}

CVqsObject* CChildWalk::Land(CChildList& children, CChildList::iterator candidate, const CId* classId) {
    // A lower_bound for a class with no children gives a later class's child, which ends the walk
    // too.
    if (candidate == children.end() || (classId && candidate->first != *classId)) {
        m_state = State::End;
        return nullptr;
    }
    m_state = State::On;
    m_position = candidate;
    return candidate->second;
}

void CChildWalk::Skip(CChildList& children, CChildList::iterator leaving) {
    if (m_state != State::On || m_position != leaving)
        return;
    if (leaving == children.begin()) {
        m_state = State::BeforeFirst;
        return;
    }
    // Needs the leaving entry's links, so Skip must run before erase clears them. The previous
    // child may be of an earlier class: with a1, b1, b2, losing b1 leaves the position on a1, and
    // the next step gives b2.
    m_position = std::prev(leaving);
}
