/*
 * Turns the text of a PostgreSQL address into a PostgresAddress and back, and builds the option
 * text for Qt's driver. parse_postgres_url cuts the raw text at its separators first and
 * percent-decodes the parts afterwards, so an escaped separator inside a name stays part of that
 * name. Faults found on the way end in refuse(), which throws ValueError, so a caller gets a
 * complete address or none. url() writes the form the parser reads back.
 */
#include "core/runs/dbaddress.h"

#include "core/common/errors.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <array>
#include <cctype>

namespace tarnis::core::runs {

namespace {

constexpr std::array<const char*, 6> kSslModes{"disable", "allow", "prefer", "require", "verify-ca", "verify-full"};

[[noreturn]] void refuse(const std::string& why)
{
    throw ValueError("Bad PostgreSQL address: " + why);
}

// Percent-decoding that refuses what a name must not hold: broken escapes, bytes that are not
// UTF-8, control characters.
std::string decode(const std::string& part, const char* what)
{
    // Escapes are checked before decoding because Qt's decoder does not report broken ones. A %
    // needs two characters after it: in "a%4" it stands at 1, so 1 + 2 >= 3 holds and the text is
    // refused, while "a%41" passes and becomes "aA".
    for (std::size_t i = 0; i < part.size(); ++i)
        if (part[i] == '%' && (i + 2 >= part.size() || !std::isxdigit(static_cast<unsigned char>(part[i + 1])) ||
                               !std::isxdigit(static_cast<unsigned char>(part[i + 2]))))
            refuse(std::string("broken %-escape in the ") + what);
    const QByteArray bytes = QByteArray::fromPercentEncoding(QByteArray::fromStdString(part));
    const QString text = QString::fromUtf8(bytes);
    // fromUtf8 replaces invalid bytes with U+FFFD instead of failing, so the text is encoded again
    // and compared: a lone %FF comes back as three other bytes and is refused.
    if (text.toUtf8() != bytes)
        refuse(std::string("the ") + what + " is not UTF-8 text");
    for (const QChar c : text)
        if (c.category() == QChar::Other_Control)
            refuse(std::string("control character in the ") + what);
    return text.toStdString();
}

QByteArray encode(const std::string& text, const QByteArray& keep = {})
{
    return QUrl::toPercentEncoding(QString::fromStdString(text), keep);
}

int parse_port(const std::string& text)
{
    // With at most five characters, all digits, std::stoi below can neither overflow nor meet a
    // sign. 99999 still passes here and is stopped by the range check.
    if (text.empty() || text.size() > 5 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        refuse("the port must be a number from 1 to 65535");
    const int port = std::stoi(text);
    if (port < 1 || port > 65535)
        refuse("the port must be a number from 1 to 65535");
    return port;
}

void check_sslmode(const std::string& mode)
{
    if (std::find_if(kSslModes.begin(), kSslModes.end(), [&](const char* m) { return mode == m; }) == kSslModes.end())
        refuse("unknown sslmode (one of disable, allow, prefer, require, verify-ca, verify-full)");
}

const char* const kPasswordAdvice =
    "a password does not belong in the address; put it in ~/.pgpass or in the file "
    "that PGPASSFILE names";

void read_host_port(const std::string& hostport, PostgresAddress& address)
{
    if (hostport.find(',') != std::string::npos)
        refuse("only one host is supported");
    std::string host = hostport, port;
    // An IPv6 address has colons of its own, so the brackets mark where it ends: "[::1]:5433"
    // gives host ::1 and port 5433. Without them the last colon would be taken for the port's.
    if (!hostport.empty() && hostport.front() == '[') {
        const std::size_t close = hostport.find(']');
        if (close == std::string::npos)
            refuse("unclosed [ in the host");
        host = hostport.substr(1, close - 1);
        const std::string rest = hostport.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':')
                refuse("unexpected text after the host");
            port = rest.substr(1);
            if (port.empty())
                refuse("the port must be a number from 1 to 65535");
        }
    } else if (const std::size_t colon = hostport.rfind(':'); colon != std::string::npos) {
        host = hostport.substr(0, colon);
        port = hostport.substr(colon + 1);
        // A colon with nothing after it is an error, whereas no colon at all leaves the default
        // port of PostgresAddress in place.
        if (port.empty())
            refuse("the port must be a number from 1 to 65535");
    }
    address.host = decode(host, "host");
    if (!port.empty())
        address.port = parse_port(port);
}

void read_parameters(const std::string& query, PostgresAddress& address)
{
    if (query.empty())
        return;
    for (const QString& pair : QString::fromStdString(query).split('&')) {
        const int eq = pair.indexOf('=');
        // Key and value are parted before they are decoded, so %26 or %3D in a value does not
        // split it. A key without = gets an empty value, which both known parameters refuse.
        const std::string key = decode((eq < 0 ? pair : pair.left(eq)).toStdString(), "parameter name");
        const std::string value = eq < 0 ? std::string() : decode(pair.mid(eq + 1).toStdString(), "parameter");
        if (key == "password")
            refuse(kPasswordAdvice);
        if (key == "sslmode") {
            check_sslmode(value);
            address.sslmode = value;
        } else if (key == "host") {
            if (value.empty())
                refuse("empty host parameter");
            // Parameters are read after the authority, so this host replaces the one written
            // before the slash; of repeated parameters the last one counts.
            address.host = value;
        } else {
            refuse("unknown parameter \"" + key + "\" (sslmode and host are understood)");
        }
    }
}

}  // namespace

bool is_postgres_url(const std::string& text)
{
    const QString t = QString::fromStdString(text);
    return t.startsWith("postgresql://", Qt::CaseInsensitive) || t.startsWith("postgres://", Qt::CaseInsensitive);
}

PostgresAddress parse_postgres_url(const std::string& text)
{
    if (!is_postgres_url(text))
        refuse("it must start with postgresql://");
    // Searched for rather than cut at a fixed length, because the two accepted schemes differ in
    // length.
    const std::string rest = text.substr(text.find("://") + 3);
    // The query is cut off first, so that a / or @ in a parameter, as in
    // ?host=/var/run/postgresql, is not taken for a separator of the address.
    const std::size_t query_at = rest.find('?');
    const std::string query = query_at == std::string::npos ? std::string() : rest.substr(query_at + 1);
    const std::string before_query = rest.substr(0, query_at);
    const std::size_t slash = before_query.find('/');
    const std::string authority = before_query.substr(0, slash);
    const std::string path = slash == std::string::npos ? std::string() : before_query.substr(slash + 1);

    PostgresAddress address;
    std::string hostport = authority;
    // The last @ ends the user part, so "a@b@db1" means user a@b on host db1.
    if (const std::size_t at = authority.rfind('@'); at != std::string::npos) {
        const std::string userinfo = authority.substr(0, at);
        // Tested on the raw text: a plain colon would start a password, while a colon that belongs
        // to the user name is written %3A and passes.
        if (userinfo.find(':') != std::string::npos)
            refuse(kPasswordAdvice);
        address.user = decode(userinfo, "user name");
        hostport = authority.substr(at + 1);
    }
    read_host_port(hostport, address);
    if (path.find('/') != std::string::npos)
        refuse("the database name must not contain /");
    address.database = decode(path, "database name");
    read_parameters(query, address);
    if (address.database.empty())
        refuse("no database name (postgresql://user@host:port/dbname)");
    return address;
}

std::string PostgresAddress::url() const
{
    std::string out = "postgresql://";
    if (!user.empty())
        out += encode(user).toStdString() + "@";
    // Another colon in the host means IPv6, which needs its brackets to be read back. A socket
    // folder goes to encode() instead, where each / becomes %2F; a plain slash would end the
    // authority when the address is parsed. find() succeeded, so front() has a character to look
    // at.
    if (host.find(':') != std::string::npos && host.front() != '/')
        out += "[" + host + "]";
    else
        out += encode(host, "-.").toStdString();
    out += ":" + std::to_string(port) + "/" + encode(database).toStdString();
    if (!sslmode.empty())
        out += "?sslmode=" + sslmode;
    return out;
}

std::string PostgresAddress::connect_options() const
{
    // Values are fixed or checked against libpq's list: nothing from outside joins the option text.
    std::string options;
    if (!sslmode.empty()) {
        // The fields are public, so the mode may not have come through the parser. Options are
        // separated by semicolons, and a value holding one would add options of its own.
        check_sslmode(sslmode);
        options += "sslmode=" + sslmode + ";";
    }
    // A server whose network went away costs the bench a few seconds at a connect, and a write
    // fails after 15 s instead of TCP's minutes.
    options +=
        "connect_timeout=" + std::to_string(kConnectTimeoutSeconds) + ";tcp_user_timeout=15000;application_name=tarnis";
    return options;
}

}  // namespace tarnis::core::runs
