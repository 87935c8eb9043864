#include "tools/scenara/line_batch.h"

#include <utility>

namespace scenara {

bool CLineBatch::Push(std::string line)
{
    std::lock_guard lock(m_Lock);
    m_Lines.push_back(std::move(line));
    return m_Lines.size() == 1;
}

std::vector<std::string> CLineBatch::TakeAll()
{
    std::vector<std::string> lines;
    std::lock_guard lock(m_Lock);
    lines.swap(m_Lines);
    return lines;
}

} // namespace scenara
