#pragma once

// The user's answer to whether an interrupted delivery resumes: resumed,
// abandoned (its state file deleted), or kept as it is for a later start,
// as when the question was closed without an answer.
enum class ResumeChoice { Resume, Abandon, Keep };
