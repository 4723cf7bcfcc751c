#include "core/common/json.h"

#include "core/common/errors.h"

#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace tarnis::json {

rapidjson::Document parse(const std::string& text)
{
    rapidjson::Document doc;
    doc.Parse<kReadFlags>(text.data(), text.size());
    if (doc.HasParseError())
        throw ValueError(std::string("Invalid JSON: ") + rapidjson::GetParseError_En(doc.GetParseError()) +
                         " at offset " + std::to_string(doc.GetErrorOffset()));
    return doc;
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw OSError("Cannot read file " + path + ": " + std::strerror(errno));
    std::ostringstream buf;
    buf << in.rdbuf();
    if (in.bad())
        throw OSError("Cannot read file " + path);
    return buf.str();
}

rapidjson::Document parse_file(const std::string& path)
{
    std::string text = read_file(path);
    // A UTF-8 byte order mark is not JSON but some editors write it.
    if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text.erase(0, 3);
    try {
        return parse(text);
    } catch (const ValueError& e) {
        throw ValueError(std::string(e.what()) + " in " + path);
    }
}

std::string to_compact_text(const rapidjson::Value& value)
{
    rapidjson::StringBuffer buf;
    rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>, rapidjson::CrtAllocator,
                      rapidjson::kWriteNanAndInfFlag>
        writer(buf);
    value.Accept(writer);
    return std::string(buf.GetString(), buf.GetSize());
}

}  // namespace tarnis::json
