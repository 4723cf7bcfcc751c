/*
 * Turns the JSON text of a board into a board straight from the parser's events, without a
 * document tree in between. Both build_board functions end in build(), which runs
 * json::parse_events with a Builder and, when given, a schema validator; they differ in whether
 * the text is one string or pieces fetched by a callback. For pieces, a ReadAhead shares the
 * fetching between a second thread and the parser. An empty result means that the events did not
 * make an acceptable board, not that reading failed: failures come as exceptions.
 */
#include "core/filemanager/boardreader.h"

#include "core/common/errors.h"
#include "core/common/jsonevents.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <iterator>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace tarnis::core::filemanager {

namespace {

using elements::Element;
using elements::Measurement;
using elements::Pin;

// What the next value of the document is to the board.
enum class Slot : std::uint8_t {
    DOCUMENT,
    VERSION,
    ELEMENTS,
    ELEMENT,
    NAME,
    PACKAGE,
    CENTER,
    ZONE,
    ZONE_POINT,
    COORDINATE,
    ROTATION,
    WIDTH,
    HEIGHT,
    PINS,
    PIN,
    PIN_COMMENT,
    X,
    Y,
    CURVES,
    MEASUREMENT,
    SETTINGS,
    SAMPLING_RATE,
    INTERNAL_RESISTANCE,
    MAX_VOLTAGE,
    PROBE_FREQUENCY,
    PRECHARGE_DELAY,
    VOLTAGES,
    CURRENTS,
    SAMPLE,
    COMMENT,
    IS_DYNAMIC,
    IS_REFERENCE,
    IS_SAMPLE,
    UNKNOWN,  // a member the board does not read: skipped whole
    KEY,      // an object's next member name
};

// The shift is done in 64 bits because the last slots lie beyond bit 31: IS_SAMPLE is 32, UNKNOWN
// 33 and KEY 34. A set of slots fits one word as long as the enum has at most 64 entries.
constexpr std::uint64_t bit(Slot s)
{
    return std::uint64_t{1} << static_cast<unsigned>(s);
}

struct Member {
    const char* name;
    Slot slot;
};

// One table per kind of object, since the same name can mean different things: "comment" is
// PIN_COMMENT in a pin and COMMENT in a measurement. A new member needs a slot, a table entry, a
// case in the handler of its value type and, if it may be null, a bit in kNullable.
constexpr Member kDocumentMembers[] = {{"version", Slot::VERSION}, {"elements", Slot::ELEMENTS}};
constexpr Member kElementMembers[] = {
    {"pins", Slot::PINS},          {"name", Slot::NAME},         {"package", Slot::PACKAGE}, {"center", Slot::CENTER},
    {"bounding_zone", Slot::ZONE}, {"rotation", Slot::ROTATION}, {"width", Slot::WIDTH},     {"height", Slot::HEIGHT}};
constexpr Member kPinMembers[] = {
    {"x", Slot::X}, {"y", Slot::Y}, {"iv_curves", Slot::CURVES}, {"comment", Slot::PIN_COMMENT}};
constexpr Member kMeasurementMembers[] = {{"measurement_settings", Slot::SETTINGS},
                                          {"voltages", Slot::VOLTAGES},
                                          {"currents", Slot::CURRENTS},
                                          {"comment", Slot::COMMENT},
                                          {"is_dynamic", Slot::IS_DYNAMIC},
                                          {"is_reference", Slot::IS_REFERENCE},
                                          {"is_sample", Slot::IS_SAMPLE}};
constexpr Member kSettingsMembers[] = {{"sampling_rate", Slot::SAMPLING_RATE},
                                       {"internal_resistance", Slot::INTERNAL_RESISTANCE},
                                       {"max_voltage", Slot::MAX_VOLTAGE},
                                       {"probe_signal_frequency", Slot::PROBE_FREQUENCY},
                                       {"precharge_delay", Slot::PRECHARGE_DELAY}};

template <std::size_t N>
Slot find(const Member (&members)[N], const char* name, rapidjson::SizeType length)
{
    // Comparing the lengths first keeps memcmp within both strings and rejects prefixes: "x" does
    // not match a longer key that starts with x.
    for (const Member& m : members)
        if (std::strlen(m.name) == length && std::memcmp(m.name, name, length) == 0)
            return m.slot;
    return Slot::UNKNOWN;
}

// Members without which create_from_json refuses the object.
constexpr std::uint64_t kDocumentRequired = bit(Slot::VERSION) | bit(Slot::ELEMENTS);
// Only the pins are demanded of an element; its other members are all in kNullable. No required
// slot is in kNullable, so a null can never satisfy a requirement.
constexpr std::uint64_t kElementRequired = bit(Slot::PINS);
constexpr std::uint64_t kPinRequired = bit(Slot::X) | bit(Slot::Y) | bit(Slot::CURVES);
constexpr std::uint64_t kMeasurementRequired = bit(Slot::SETTINGS) | bit(Slot::VOLTAGES) | bit(Slot::CURRENTS);
constexpr std::uint64_t kSettingsRequired =
    bit(Slot::SAMPLING_RATE) | bit(Slot::INTERNAL_RESISTANCE) | bit(Slot::MAX_VOLTAGE) | bit(Slot::PROBE_FREQUENCY);
// Members read through json_members::optional: null stands for absent.
constexpr std::uint64_t kNullable = bit(Slot::NAME) | bit(Slot::PACKAGE) | bit(Slot::CENTER) | bit(Slot::ZONE) |
                                    bit(Slot::ROTATION) | bit(Slot::WIDTH) | bit(Slot::HEIGHT) |
                                    bit(Slot::PIN_COMMENT) | bit(Slot::PRECHARGE_DELAY) | bit(Slot::COMMENT) |
                                    bit(Slot::IS_DYNAMIC) | bit(Slot::IS_REFERENCE) | bit(Slot::IS_SAMPLE);

// The parser's events in, the board out. Every handler returns false (which stops the parse)
// at the first thing create_from_json would not take as it stands; the general reader then
// says what it is.
class Builder {
public:
    // A null leaves the field as its object was created, so an optional stays empty. Null items of
    // arrays are refused, because slots such as ELEMENT, COORDINATE or SAMPLE are not in
    // kNullable.
    bool Null()
    {
        if (_skip)
            return skipped_scalar();
        if (!(bit(_next) & (kNullable | bit(Slot::UNKNOWN))))
            return false;
        return done();
    }
    bool Bool(bool b)
    {
        if (_skip)
            return skipped_scalar();
        switch (_next) {
            case Slot::IS_DYNAMIC:
                _measurement->is_dynamic = b;
                break;
            case Slot::IS_REFERENCE:
                _measurement->is_reference = b;
                break;
            case Slot::IS_SAMPLE:
                _measurement->is_sample = b;
                break;
            // A scalar under an unread name needs no depth count: it is dropped here and done()
            // moves on to the next key.
            case Slot::UNKNOWN:
                break;
            default:
                return false;
        }
        return done();
    }
    // All number events meet in number(), so 5 and 5.0 are equally good for a field. Integers
    // beyond 2^53 may be rounded by the conversion to double.
    bool Int(int i) { return number(static_cast<double>(i)); }
    bool Uint(unsigned u) { return number(static_cast<double>(u)); }
    bool Int64(std::int64_t i) { return number(static_cast<double>(i)); }
    bool Uint64(std::uint64_t u) { return number(static_cast<double>(u)); }
    bool Double(double d) { return number(d); }
    bool String(const char* str, rapidjson::SizeType length, bool)
    {
        if (_skip)
            return skipped_scalar();
        switch (_next) {
            case Slot::VERSION:
                // The text is copied by its length, so an embedded NUL does not cut it, and the
                // copy does not depend on the parse buffer.
                _built.version.assign(str, length);
                break;
            case Slot::NAME:
                _element->name.emplace(str, length);
                break;
            case Slot::PACKAGE:
                _element->package.emplace(str, length);
                break;
            case Slot::PIN_COMMENT:
                _pin->comment.emplace(str, length);
                break;
            case Slot::COMMENT:
                _measurement->comment.emplace(str, length);
                break;
            case Slot::UNKNOWN:
                break;
            default:
                return false;
        }
        return done();
    }
    // Sets _next from the name, looked up in the table of the innermost open object; the value
    // event that follows acts on it.
    bool Key(const char* str, rapidjson::SizeType length, bool)
    {
        if (_skip)
            return true;
        Frame& f = _frames.back();
        switch (f.slot) {
            case Slot::DOCUMENT:
                _next = find(kDocumentMembers, str, length);
                break;
            case Slot::ELEMENT:
                _next = find(kElementMembers, str, length);
                break;
            case Slot::PIN:
                _next = find(kPinMembers, str, length);
                break;
            case Slot::MEASUREMENT:
                _next = find(kMeasurementMembers, str, length);
                break;
            case Slot::SETTINGS:
                _next = find(kSettingsMembers, str, length);
                break;
            default:
                return false;
        }
        // Unread names are not recorded in `seen`, so repeating one does not stop the parse.
        if (_next == Slot::UNKNOWN)
            return true;
        if (f.seen & bit(_next))
            return false;  // the general reader takes the first of repeated members
        f.seen |= bit(_next);
        return true;
    }
    // Creates the target of the coming members and makes it current. An object where a scalar or
    // an array belongs falls to the default and ends the parse.
    bool StartObject()
    {
        if (_skip || _next == Slot::UNKNOWN)
            return skip_into();
        switch (_next) {
            case Slot::DOCUMENT:
                break;
            case Slot::ELEMENT:
                // The pointer is good only until the next element is appended, which may move the
                // earlier ones. That suffices, as an element is closed before the next one starts
                // and the pointer is then set anew.
                _element = &_built.board.elements.emplace_back();
                break;
            case Slot::PIN:
                // The pin itself lives on the heap behind the shared pointer, so this raw pointer
                // survives growth of the pin list.
                _pin = _element->pins.emplace_back(std::make_shared<Pin>()).get();
                break;
            case Slot::MEASUREMENT:
                _measurement = &_pin->measurements.emplace_back();
                break;
            case Slot::SETTINGS:
                // Starts from fresh values, so that a precharge delay of the previous measurement
                // does not leak into one that has none.
                _settings = Settings{};
                break;
            default:
                return false;
        }
        _frames.push_back({_next, 0, 0});
        _next = Slot::KEY;
        return true;
    }
    // Checks the closed object as a whole. Members may come in any order, so missing ones and
    // mismatched lengths can be known only here.
    bool EndObject(rapidjson::SizeType)
    {
        if (_skip)
            return skip_out();
        // Copied before the pop, which destroys the entry; done() below must already see the
        // enclosing container on top.
        const Frame f = _frames.back();
        _frames.pop_back();
        switch (f.slot) {
            case Slot::DOCUMENT:
                if ((f.seen & kDocumentRequired) != kDocumentRequired)
                    return false;
                _complete = true;
                break;
            case Slot::ELEMENT:
                if ((f.seen & kElementRequired) != kElementRequired)
                    return false;
                break;
            case Slot::PIN:
                if ((f.seen & kPinRequired) != kPinRequired)
                    return false;
                break;
            case Slot::MEASUREMENT:
                if ((f.seen & kMeasurementRequired) != kMeasurementRequired)
                    return false;
                // A curve needs as many currents as voltages and at least two of each: 100 against
                // 99 is refused, and so is 1 against 1.
                if (_measurement->ivc.currents.size() != _measurement->ivc.voltages.size() ||
                    _measurement->ivc.currents.size() < 2)
                    return false;
                break;
            case Slot::SETTINGS:
                if ((f.seen & kSettingsRequired) != kSettingsRequired || !settings_taken())
                    return false;
                break;
            default:
                return false;
        }
        return done();
    }
    // Opens an array and sets _next to the kind of its items, so that each item is handled without
    // a key before it.
    bool StartArray()
    {
        if (_skip || _next == Slot::UNKNOWN)
            return skip_into();
        switch (_next) {
            case Slot::ELEMENTS:
            case Slot::PINS:
            case Slot::CURVES:
            case Slot::ZONE:
                break;
            case Slot::CENTER:
                _point = &_element->center.emplace();
                break;
            case Slot::ZONE_POINT:
                // bounding_zone is engaged by then: ZONE_POINT can be expected only inside a ZONE
                // array, whose start emplaced it.
                _point = &_element->bounding_zone->emplace_back();
                break;
            case Slot::VOLTAGES:
            case Slot::CURRENTS:
                // The curves of a board mostly have one length: room for as many as the last.
                _samples = _next == Slot::VOLTAGES ? &_measurement->ivc.voltages : &_measurement->ivc.currents;
                _samples->clear();
                _samples->reserve(_sample_count);
                break;
            default:
                return false;
        }
        // An empty array thus gives a zone that is present but has no points, unlike null or a
        // missing member, which leave it absent.
        if (_next == Slot::ZONE)
            _element->bounding_zone.emplace();
        // The frame must take _next before the following line replaces it with the item kind.
        _frames.push_back({_next, 0, 0});
        _next = item_of(_next);
        return true;
    }
    bool EndArray(rapidjson::SizeType)
    {
        if (_skip)
            return skip_out();
        const Frame f = _frames.back();
        _frames.pop_back();
        switch (f.slot) {
            case Slot::CENTER:
            case Slot::ZONE_POINT:
                // Too few coordinates show only at the end: [3] leaves the count at 1. A third one
                // is already refused in number().
                if (f.count != 2)
                    return false;
                break;
            case Slot::VOLTAGES:
            case Slot::CURRENTS:
                // The length becomes the reservation for the next array, and spare room is given
                // back. After an array of 100, one of 60 reserves 100, is trimmed to 60 and makes
                // the next reserve 60.
                _sample_count = _samples->size();
                if (_samples->capacity() != _sample_count)
                    _samples->shrink_to_fit();
                break;
            default:
                break;
        }
        return done();
    }

    // Becomes true only when the outermost object closes with its required members.
    bool complete() const { return _complete; }
    // Moves the board out, so the builder is spent afterwards.
    BuiltBoard take() { return std::move(_built); }

private:
    struct Frame {
        Slot slot;
        std::uint64_t seen;   // members met (objects)
        std::uint32_t count;  // items met (arrays)
    };
    // Holds the settings until their object closes, because the MeasurementSettings constructor
    // takes them all at once while the members arrive one by one in any order.
    struct Settings {
        double sampling_rate = 0, internal_resistance = 0, max_voltage = 0, probe_signal_frequency = 0;
        std::optional<double> precharge_delay;
    };

    static Slot item_of(Slot array)
    {
        switch (array) {
            case Slot::ELEMENTS:
                return Slot::ELEMENT;
            case Slot::PINS:
                return Slot::PIN;
            case Slot::CURVES:
                return Slot::MEASUREMENT;
            case Slot::ZONE:
                return Slot::ZONE_POINT;
            case Slot::CENTER:
            case Slot::ZONE_POINT:
                return Slot::COORDINATE;
            // The arrays left over are VOLTAGES and CURRENTS, the only others StartArray() lets
            // through.
            default:
                return Slot::SAMPLE;
        }
    }

    bool number(double d)
    {
        // The shortest path is for samples: neither the frame nor _next changes. The frame's count
        // therefore stays 0 for these arrays, and EndArray() takes the length from the vector.
        if (_next == Slot::SAMPLE && !_skip) {
            _samples->push_back(d);
            return true;  // the next item is a sample again
        }
        if (_skip)
            return skipped_scalar();
        switch (_next) {
            // For [3, 4], count 0 puts 3 into first, count 1 puts 4 into second, and the count
            // ends at 2. It returns without done(), which would count the item again.
            case Slot::COORDINATE: {
                Frame& f = _frames.back();
                if (f.count >= 2)
                    return false;
                (f.count == 0 ? _point->first : _point->second) = d;
                ++f.count;
                return true;
            }
            case Slot::X:
                _pin->x = d;
                break;
            case Slot::Y:
                _pin->y = d;
                break;
            case Slot::ROTATION:
                _element->rotation = d;
                break;
            case Slot::WIDTH:
                _element->width = d;
                break;
            case Slot::HEIGHT:
                _element->height = d;
                break;
            case Slot::SAMPLING_RATE:
                _settings.sampling_rate = d;
                break;
            case Slot::INTERNAL_RESISTANCE:
                _settings.internal_resistance = d;
                break;
            case Slot::MAX_VOLTAGE:
                _settings.max_voltage = d;
                break;
            case Slot::PROBE_FREQUENCY:
                _settings.probe_signal_frequency = d;
                break;
            case Slot::PRECHARGE_DELAY:
                _settings.precharge_delay = d;
                break;
            case Slot::UNKNOWN:
                break;
            default:
                return false;
        }
        return done();
    }

    // The settings as MeasurementSettings::create_from_json takes them.
    bool settings_taken()
    {
        try {
            elements::MeasurementSettings s(_settings.sampling_rate, _settings.internal_resistance,
                                            _settings.max_voltage, _settings.probe_signal_frequency,
                                            _settings.precharge_delay);
            elements::check_measurement_settings(s);
            _measurement->settings = s;
            return true;
        } catch (const ValueError&) {
            return false;
        }
    }

    // A value is complete: what comes next is decided by its container.
    bool done()
    {
        if (_frames.empty()) {
            // No value handler accepts KEY, so a further value would be refused.
            _next = Slot::KEY;  // nothing may follow the document
            return true;
        }
        Frame& f = _frames.back();
        if (f.slot == Slot::DOCUMENT || f.slot == Slot::ELEMENT || f.slot == Slot::PIN || f.slot == Slot::MEASUREMENT ||
            f.slot == Slot::SETTINGS) {
            _next = Slot::KEY;
        } else {
            ++f.count;
            _next = item_of(f.slot);
        }
        return true;
    }

    // Counts nesting while an unread member is passed over. For {"a": [1]} as its value the depth
    // goes 1, 2, 1, 0, and at 0 done() resumes normal reading. _next stays UNKNOWN meanwhile,
    // since Key() returns early.
    bool skip_into()
    {
        ++_skip;
        return true;
    }
    bool skip_out()
    {
        if (--_skip == 0)
            return done();
        return true;
    }
    bool skipped_scalar() { return true; }

    BuiltBoard _built;
    std::vector<Frame> _frames;
    Slot _next = Slot::DOCUMENT;
    std::size_t _skip = 0;  // depth inside a skipped member
    bool _complete = false;
    // The current targets, each set when its object or array starts and meaningful only while that
    // one is open.
    Element* _element = nullptr;
    Pin* _pin = nullptr;
    Measurement* _measurement = nullptr;
    elements::Point2D* _point = nullptr;
    Settings _settings;
    std::vector<double>* _samples = nullptr;  // the samples being read
    std::size_t _sample_count = 0;
};

// Runs one parse. The in-situ flag lets the parser decode strings inside the text itself, so the
// stream's memory must be writable.
template <typename Stream>
std::optional<BuiltBoard> build(Stream& stream, rapidjson::SchemaValidator* validator,
                                const std::vector<std::string>& unvalidated_items)
{
    Builder builder;
    const json::Parsed parsed = json::parse_events<rapidjson::kParseInsituFlag>(
        stream, builder, validator, json::kMaxDocumentMemory, unvalidated_items, true);
    // All three are needed: the parse ran to its end, the outermost object closed properly, and
    // the validator, if there is one, found the document valid.
    if (parsed != json::Parsed::COMPLETE || !builder.complete() || (validator && !validator->IsValid()))
        return std::nullopt;
    return builder.take();
}

}  // namespace

// The text is taken by non-const reference because the parse works in place; do not count on its
// content afterwards.
std::optional<BuiltBoard> build_board(std::string& text, rapidjson::SchemaValidator* validator,
                                      const std::vector<std::string>& unvalidated_items)
{
    bool given = false;  // one piece, followed by the string's NUL
    json::PieceStream::Source source = [&]() {
        json::PieceStream::Piece piece;
        // The first call hands out the whole string and later calls an empty piece, which stands
        // for the end.
        if (!given)
            piece = {text.data(), text.size()};
        given = true;
        return piece;
    };
    json::PieceStream stream(source);
    return build(stream, validator, unvalidated_items);
}

namespace {

// Reads the pieces ahead in a thread of its own while the parser works on the ones read
// (unpacking and checksumming an archive member takes a fifth of the parse's time); when no
// piece is ready and the thread is not reading one, the parser reads it itself, so that a busy
// machine that lets the thread wait never makes the parser wait longer. Each piece ends after a
// line end, which no text or number of a document holds (a document without one becomes one
// piece); the rest is carried over into the next.
class ReadAhead {
public:
    // Keeps only a reference to the source, which must outlive this object. The thread starts in
    // the body, when every member it uses has been initialised.
    explicit ReadAhead(const DocumentPieces& pieces) : _pieces(pieces)
    {
        try {
            _thread = std::thread([this] { run(); });
        } catch (const std::system_error& e) {
            throw OSError(std::string("Cannot start a thread to read the board document: ") + e.what());
        }
    }
    // Must join before the members go away, as the thread uses them. After a parse that stopped
    // early this waits for a read in progress, but no new one is started.
    ~ReadAhead()
    {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _stop = true;
        }
        _changed.notify_all();
        _thread.join();
    }
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // What made the reading stop early (memory running out), raised here.
    void raise_failure()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_failure)
            std::rethrow_exception(_failure);
    }

    // The next piece for the parser; the one handed out before is given back.
    json::PieceStream::Piece next()
    {
        std::unique_lock<std::mutex> lock(_mutex);
        // Only now may the buffer of the last piece be refilled. Until this call it counts as
        // unconsumed, so the parser can keep working in it.
        if (_handed_out) {
            ++_consumed;
            _handed_out = false;
            _changed.notify_all();
        }
        for (;;) {
            // Checked before `_ended`, so that pieces already read are still delivered after the
            // source has run out.
            if (_produced > _consumed) {
                _handed_out = true;
                Buffer& b = _buffers[_consumed % kBuffers];
                return {b.bytes.data(), b.size};
            }
            if (_ended)
                return {};
            // Either the thread is reading and will notify, or the parser reads here. A free
            // buffer is certain in the second case, since produced equals consumed.
            if (_reading)
                _changed.wait(lock);
            else
                read_one(lock);
        }
    }

private:
    // The most bytes asked of the source at once; a piece can be longer, as it may begin with
    // carried bytes or span several reads.
    static constexpr std::size_t kPiece = 1 << 20;
    static constexpr std::size_t kBuffers = 4;
    struct Buffer {
        std::vector<char> bytes;
        std::size_t size = 0;
    };

    void run()
    {
        std::unique_lock<std::mutex> lock(_mutex);
        for (;;) {
            // The limit protects the piece in the parser's hands. With 2 consumed and 6 produced,
            // the next slot would be 6 % 4 = 2, the very buffer the parser holds, so the thread
            // waits.
            _changed.wait(lock, [this] { return _stop || _ended || (!_reading && _produced - _consumed < kBuffers); });
            if (_stop || _ended)
                return;
            read_one(lock);
        }
    }

    // Reads the next piece into the next free buffer, the lock released meanwhile (one reader
    // at a time: `_reading`).
    void read_one(std::unique_lock<std::mutex>& lock)
    {
        _reading = true;
        // Stays right while unlocked: `_produced` is advanced only here, and `_reading` keeps a
        // second reader out.
        const std::size_t slot = _produced % kBuffers;
        lock.unlock();
        bool end = true;
        std::size_t size = 0;
        std::exception_ptr failure;
        try {
            // An exception must not leave the thread's function, which would terminate the
            // program, so it is stored for raise_failure(). `size` is then still 0, because fill()
            // sets it last.
            end = fill(_buffers[slot].bytes, size);
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        _reading = false;
        if (failure)
            _failure = failure;
        // An empty piece is not queued, because the parser would take it for the end.
        if (size > 0) {
            _buffers[slot].size = size;
            ++_produced;
        }
        _ended = end || failure;
        _changed.notify_all();
    }

    // One piece into `bytes` (its `size` bytes and a NUL); true at the end of the document.
    bool fill(std::vector<char>& bytes, std::size_t& size)
    {
        std::size_t n = _carried.size(), cut = 0;
        // The extra byte is for the NUL. The buffer never shrinks, so later rounds reuse its
        // memory.
        bytes.resize(std::max(bytes.size(), n + kPiece + 1));
        std::copy(_carried.begin(), _carried.end(), bytes.begin());
        bool end = false;
        for (;;) {
            // The source does not throw; it ends (0) at the end of the document and on failure.
            const std::size_t got = _pieces(bytes.data() + n, kPiece);
            n += got;
            if (got == 0) {
                end = true;
                cut = n;
                break;
            }
            // Searches backwards through the newly read bytes only, as the earlier ones are known
            // to have no line end. base() is the position just after the one found, or the start
            // of the new bytes when there is none.
            const auto line_end =
                std::find(std::make_reverse_iterator(bytes.begin() + static_cast<long>(n)),
                          std::make_reverse_iterator(bytes.begin() + static_cast<long>(n - got)), '\n');
            if (line_end.base() != bytes.begin() + static_cast<long>(n - got)) {
                cut = static_cast<std::size_t>(line_end.base() - bytes.begin());
                break;
            }
            bytes.resize(n + kPiece + 1);
        }
        // Must come before the NUL is written, which overwrites the first carried byte.
        _carried.assign(bytes.begin() + static_cast<long>(cut), bytes.begin() + static_cast<long>(n));
        bytes[cut] = '\0';
        size = cut;
        return end;
    }

    const DocumentPieces& _pieces;
    Buffer _buffers[kBuffers];
    std::vector<char> _carried;  // read after the last line end (the reader's only)
    std::mutex _mutex;
    std::condition_variable _changed;
    std::size_t _produced = 0, _consumed = 0;  // pieces, counted since the start
    bool _handed_out = false, _reading = false, _ended = false, _stop = false;
    std::exception_ptr _failure;
    std::thread _thread;
};

}  // namespace

std::optional<BuiltBoard> build_board(const DocumentPieces& pieces, rapidjson::SchemaValidator* validator,
                                      const std::vector<std::string>& unvalidated_items)
{
    // Declared before the stream and its source, so it is destroyed after them, and its thread is
    // joined on every way out.
    ReadAhead ahead(pieces);
    json::PieceStream::Source source = [&ahead] { return ahead.next(); };
    json::PieceStream stream(source);
    std::optional<BuiltBoard> result;
    try {
        // A read that failed can surface as a parse error in the shortened text, so the read's own
        // exception is raised first; without one the parse error goes on unchanged.
        result = build(stream, validator, unvalidated_items);
    } catch (const ValueError&) {
        ahead.raise_failure();  // the cause of a document cut short
        throw;
    }
    // A stored failure also takes precedence over an ordinary result, so that an empty one is not
    // mistaken for an unsuitable document.
    ahead.raise_failure();
    return result;
}

}  // namespace tarnis::core::filemanager
