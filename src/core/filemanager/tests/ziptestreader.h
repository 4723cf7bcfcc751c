#pragma once
// A small ZIP reader for the tests, independent of the archive library: walks the central
// directory and returns every member's name, method and stored bytes.

#include <QByteArray>
#include <QFile>

#include <cstdint>
#include <string>
#include <vector>

namespace ziptest {

struct Member {
    std::string name;
    int method = -1;
    QByteArray data;  // as stored (uncompressed when method 0)
};

inline std::uint32_t le(const QByteArray& b, int at, int bytes)
{
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
}

/// Empty on a malformed archive.
inline std::vector<Member> read_members(const std::string& path)
{
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray b = f.readAll();
    int eocd = b.lastIndexOf(QByteArray("PK\x05\x06", 4));
    if (eocd < 0 || eocd + 22 > b.size())
        return {};
    const int count = static_cast<int>(le(b, eocd + 10, 2));
    int at = static_cast<int>(le(b, eocd + 16, 4));
    std::vector<Member> out;
    for (int i = 0; i < count; ++i) {
        if (b.mid(at, 4) != QByteArray("PK\x01\x02", 4))
            return {};
        Member m;
        m.method = static_cast<int>(le(b, at + 10, 2));
        const int compressed = static_cast<int>(le(b, at + 20, 4));
        const int name_len = static_cast<int>(le(b, at + 28, 2));
        const int extra_len = static_cast<int>(le(b, at + 30, 2));
        const int comment_len = static_cast<int>(le(b, at + 32, 2));
        const int local = static_cast<int>(le(b, at + 42, 4));
        m.name = b.mid(at + 46, name_len).toStdString();
        if (b.mid(local, 4) != QByteArray("PK\x03\x04", 4))
            return {};
        const int data_at =
            local + 30 + static_cast<int>(le(b, local + 26, 2)) + static_cast<int>(le(b, local + 28, 2));
        m.data = b.mid(data_at, compressed);
        out.push_back(m);
        at += 46 + name_len + extra_len + comment_len;
    }
    return out;
}

}  // namespace ziptest
