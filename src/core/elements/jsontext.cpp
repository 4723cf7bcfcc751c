/*
 * Writes a JSON value as indented ASCII text in pieces, and measures how deeply a value is nested.
 * DocumentText::read runs State::step until enough bytes wait in the stream; a step writes one
 * scalar, opening or closing bracket, together with the member's key if there is one. Open
 * containers sit on an explicit stack of frames, so deep nesting does not use up the call stack.
 * document_text joins the pieces into one string, while json_depth walks the tree with a work list
 * of its own.
 */
#include "core/elements/jsontext.h"

#include "core/common/errors.h"

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace tarnis::core::elements {

namespace {

#ifdef _WIN32
// Output stream of the text; '\n' becomes the system's line end. JSON strings escape control
// characters, so every raw '\n' of the writer is a line break.
class TextStream {
public:
    using Ch = char;
    void Put(char c)
    {
        if (c == '\n')
            _out.push_back('\r');
        _out.push_back(c);
    }
    void Flush() {}
    const char* GetString() const { return _out.data(); }
    std::size_t GetSize() const { return _out.size(); }
    void Clear() { _out.clear(); }

private:
    std::string _out;
};
#else
// The system's line end is '\n': the writer's own buffer, with its fast paths.
using TextStream = rapidjson::StringBuffer;
#endif

using PrettyBase = rapidjson::PrettyWriter<TextStream, rapidjson::UTF8<>, rapidjson::ASCII<>>;

// Writes non-finite numbers as the tokens NaN, Infinity and -Infinity.
class DocumentWriter : public PrettyBase {
public:
    explicit DocumentWriter(TextStream& stream) : PrettyBase(stream) { SetIndent(' ', 1); }

    // Hides the base method rather than overriding it, so it takes effect only for calls made
    // through DocumentWriter, as in open_value. The base writer would return false for these
    // values; RawValue still adds the separators and indents.
    bool Double(double d)
    {
        if (std::isnan(d))
            return RawValue("NaN", 3, rapidjson::kNumberType);
        if (std::isinf(d))
            return d > 0 ? RawValue("Infinity", 8, rapidjson::kNumberType)
                         : RawValue("-Infinity", 9, rapidjson::kNumberType);
        return PrettyBase::Double(d);
    }
};

// One open array or object: next is the index of the child to write next. The pointers lead into
// the source tree, which must not change while it is being written.
struct Frame {
    const rapidjson::Value* value;
    rapidjson::SizeType next = 0;
    std::vector<const rapidjson::Value::Member*> members;  // objects only
};

// Writes a scalar whole, but for an array or object only the opening bracket, and pushes a frame
// whose children are left to later steps. The push may reallocate the stack, so references to its
// frames are invalid after this call.
bool open_value(const rapidjson::Value& v, DocumentWriter& w, std::vector<Frame>& stack, bool sort_members)
{
    switch (v.GetType()) {
        case rapidjson::kNullType:
            return w.Null();
        case rapidjson::kFalseType:
            return w.Bool(false);
        case rapidjson::kTrueType:
            return w.Bool(true);
        case rapidjson::kStringType:
            return w.String(v.GetString(), v.GetStringLength());
        case rapidjson::kNumberType:
            // Integer types are tried before double, so a stored integer 5 is written as 5, while
            // a stored double 5.0 fails all four tests and stays 5.0.
            if (v.IsInt())
                return w.Int(v.GetInt());
            if (v.IsUint())
                return w.Uint(v.GetUint());
            if (v.IsInt64())
                return w.Int64(v.GetInt64());
            if (v.IsUint64())
                return w.Uint64(v.GetUint64());
            return w.Double(v.GetDouble());
        case rapidjson::kObjectType: {
            Frame f{&v, 0, {}};
            f.members.reserve(v.MemberCount());
            for (auto it = v.MemberBegin(); it != v.MemberEnd(); ++it)
                f.members.push_back(&*it);
            if (sort_members)
                std::stable_sort(f.members.begin(), f.members.end(), [](const auto* a, const auto* b) {
                    // Compares the shared prefix as bytes, then puts the shorter name first: "ab"
                    // comes before "abc". Members with equal names keep their document order,
                    // because the sort is stable.
                    const auto la = a->name.GetStringLength(), lb = b->name.GetStringLength();
                    int c = std::memcmp(a->name.GetString(), b->name.GetString(), std::min(la, lb));
                    return c != 0 ? c < 0 : la < lb;
                });
            stack.push_back(std::move(f));
            return w.StartObject();
        }
        case rapidjson::kArrayType:
            stack.push_back(Frame{&v, 0, {}});
            return w.StartArray();
    }
    return false;
}

}  // namespace

struct DocumentText::State {
    State(const rapidjson::Value& v, bool sort) : root(v), sort_members(sort), writer(stream) {}

    // Writes the next event; false at the end.
    bool step()
    {
        bool ok = true;
        if (!started) {
            started = true;
            ok = open_value(root, writer, stack, sort_members);
        } else {
            Frame& f = stack.back();
            if (f.value->IsObject()) {
                if (f.next < f.members.size()) {
                    // The index advances before open_value runs, since f may dangle afterwards; m
                    // stays valid because it points into the source tree.
                    const auto* m = f.members[f.next++];
                    ok = writer.Key(m->name.GetString(), m->name.GetStringLength()) &&
                         open_value(m->value, writer, stack, sort_members);
                } else {
                    rapidjson::SizeType n = f.next;
                    stack.pop_back();
                    ok = writer.EndObject(n);
                }
            } else {
                if (f.next < f.value->Size()) {
                    const rapidjson::Value& item = (*f.value)[f.next++];
                    ok = open_value(item, writer, stack, sort_members);
                } else {
                    rapidjson::SizeType n = f.next;
                    stack.pop_back();
                    ok = writer.EndArray(n);
                }
            }
        }
        if (!ok)
            throw ValueError("The document cannot be written: a text is not valid UTF-8");
        // An empty stack means the root is complete: at once for a scalar, otherwise after its
        // closing bracket. step must not be called again then, as it would read the back of an
        // empty stack.
        return !stack.empty();
    }

    const rapidjson::Value& root;
    bool sort_members;
    TextStream stream;
    DocumentWriter writer;
    std::vector<Frame> stack;
    // Tells the start from the end, since the stack is empty at both.
    bool started = false;
    bool done = false;
    std::size_t taken = 0;  // bytes of the stream already handed out
};

DocumentText::DocumentText(const rapidjson::Value& value, bool sort_members)
    : _state(std::make_unique<State>(value, sort_members))
{
}

// Defined here because the unique_ptr needs the complete State to delete it, and the header only
// declares that type.
DocumentText::~DocumentText() = default;

std::size_t DocumentText::read(char* buffer, std::size_t size)
{
    State& s = *_state;
    // A step may write more than was asked for; the surplus waits behind taken. For a root string
    // whose text has 10 bytes, reads of size 4 return 4, 4, 2 and then 0. A size of 0 returns 0
    // even before the end.
    while (!s.done && s.stream.GetSize() - s.taken < size)
        s.done = !s.step();
    const std::size_t n = std::min(size, s.stream.GetSize() - s.taken);
    std::memcpy(buffer, s.stream.GetString() + s.taken, n);
    s.taken += n;
    // The offset counts from the start of the stream, so both are reset together.
    if (s.taken == s.stream.GetSize()) {
        s.stream.Clear();
        s.taken = 0;
    }
    return n;
}

std::string document_text(const rapidjson::Value& value, bool sort_members)
{
    DocumentText text(value, sort_members);
    std::string out;
    std::size_t n = 0;
    do {
        // Each pass adds 1 MiB of room, fills it and cuts off what was not used. A text of 1.5 MiB
        // takes three passes, the last reading 0 bytes and trimming its whole addition.
        out.resize(out.size() + (1 << 20));
        n = text.read(out.data() + out.size() - (1 << 20), 1 << 20);
        out.resize(out.size() - (1 << 20) + n);
    } while (n > 0);
    return out;
}

std::size_t json_depth(const rapidjson::Value& value)
{
    // Each entry pairs a container with the number of containers around it. For {"a": [1]} the
    // object enters with 0 and gives 1, the array enters with 1 and gives 2, which is the result.
    std::vector<std::pair<const rapidjson::Value*, std::size_t>> todo{{&value, 0}};
    std::size_t deepest = 0;
    while (!todo.empty()) {
        auto [v, depth] = todo.back();
        todo.pop_back();
        if (v->IsObject()) {
            deepest = std::max(deepest, depth + 1);
            for (auto it = v->MemberBegin(); it != v->MemberEnd(); ++it)
                if (it->value.IsObject() || it->value.IsArray())
                    todo.emplace_back(&it->value, depth + 1);
        } else if (v->IsArray()) {
            deepest = std::max(deepest, depth + 1);
            for (const auto& item : v->GetArray())
                if (item.IsObject() || item.IsArray())
                    todo.emplace_back(&item, depth + 1);
        }
    }
    return deepest;
}

void ensure_json_depth(const rapidjson::Value& value)
{
    if (json_depth(value) > kMaxJsonDepth)
        throw ValueError("The document is nested too deeply");
}

}  // namespace tarnis::core::elements
