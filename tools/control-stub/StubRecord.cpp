#include "tools/control-stub/StubRecord.h"

#include "platform/UniqueFd.h"

#include <fcntl.h>
#include <unistd.h>

void StubRecord::Line(const std::string& line) const {
    if (m_path.empty())
        return;
    const vsm::platform::UniqueFd file(
        ::open(m_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
    if (!file.valid())
        return;
    // One write per line, so that lines of a reader never interleave halves.
    const std::string text = line + "\n";
    [[maybe_unused]] const ssize_t put = ::write(file.get(), text.data(), text.size());
}
