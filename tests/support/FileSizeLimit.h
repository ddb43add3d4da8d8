#pragma once

#include <QtGlobal>

namespace varnel::test {

// A full disk without root: while it lives, this process cannot write past limitBytes into any file (the
// write fails with EFBIG, as on a full file system it fails with ENOSPC). Only the soft limit is lowered,
// so it is raised again at the end.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(qint64 limitBytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool isActive() const { return m_active; }

private:
    bool m_active = false;
    unsigned long long m_oldSoft = 0;
    void (*m_oldHandler)(int) = nullptr;
};

} // namespace varnel::test
