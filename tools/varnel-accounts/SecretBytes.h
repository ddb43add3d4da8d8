#pragma once

#include <QByteArray>

#include <sodium.h>

namespace varnel {

// Keeps the password out of freed memory once it is no longer needed.
class SecretBytes
{
public:
    SecretBytes() = default;
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    ~SecretBytes() { wipe(); }

    QByteArray& bytes() { return m_bytes; }
    void wipe()
    {
        if (!m_bytes.isEmpty())
            sodium_memzero(m_bytes.data(), static_cast<size_t>(m_bytes.size()));
        m_bytes.clear();
    }

private:
    QByteArray m_bytes;
};

} // namespace varnel
