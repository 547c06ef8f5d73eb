/*
 * Joins the inherited status and title, adding the percentage only from 1% up: 1 of 200 shows
 * none.
 */
#include "services/PercentageTask.h"

#include <string>

std::string CPercentageTask::GetText() const {
    std::string text = m_status + " " + m_title;
    if (const uint32_t percent = Percent(); percent > 0)
        text += " (" + std::to_string(percent) + "%)";
    return text + "...";
}
