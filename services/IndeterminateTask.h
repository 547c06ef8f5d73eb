/*
 * A progress task whose text is one string with no amount behind it, so reported progress and
 * status leave it unchanged.
 */
#pragma once

#include "services/ProgressTask.h"

#include <utility>

// A task without an amount, shown as a fixed text.
class CIndeterminateTask : public CProgressTask {
public:
    CIndeterminateTask(std::string text, int32_t priority, bool flag)
        : CProgressTask(priority), m_flag(flag), m_text(std::move(text)) {}

    int32_t GetTaskType() const override { return IndeterminateTask; }
    std::string GetText() const override { return m_text; }
    bool GetFlag() const override { return m_flag; }
    void SetDone(uint32_t, bool) override {}
    // The title replaces the whole text, including the one given to the constructor.
    void SetTitle(const std::string& title) override { m_text = title; }
    void SetStatus(const std::string&) override {}

private:
    bool m_flag;
    std::string m_text;
};
