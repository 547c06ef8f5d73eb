#pragma once

#include "foundation/Id.h"
#include "objectmodel/ChildList.h"

class CVqsObject;

// Where a walk over a parent's children stands: before its first step, before
// the first child, on the child handed out last, or at the end. The parent
// keeps the walk, one per walked class, shared by everyone who walks that
// parent. When a child leaves the parent, Skip moves a position that stands on
// it to the child before it, so the walk goes on with the child after it.
class CChildWalk {
public:
    CChildWalk() = default;
    CChildWalk(const CChildWalk&) = delete;
    CChildWalk& operator=(const CChildWalk&) = delete;

    bool IsActive() const { return m_active; }
    void SetActive() { m_active = true; }

    // The next child after the position (every class, or only classId when it
    // is given), positioned on it; null, positioned at the end, when there is
    // none.
    CVqsObject* StepFirst(CChildList& children, const CId* classId);
    CVqsObject* StepNext(CChildList& children, const CId* classId);

    // The child at the entry is leaving the children.
    void Skip(CChildList& children, CChildList::iterator leaving);

private:
    enum class State { NotStarted, BeforeFirst, On, End };

    CVqsObject* Land(CChildList& children, CChildList::iterator candidate, const CId* classId);

    State m_state = State::NotStarted;
    CChildList::iterator m_position;
    bool m_active = false;
};
