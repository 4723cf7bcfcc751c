/*
 * Reads optional JSON files and puts measurers in the order of their USB sockets. For the
 * ordering, each measurer's URL is reduced to a port name, that name is looked up among the
 * enumerated ports, and the location is cut out of the matching entry's hardware text.
 * list_serial_ports writes that text and find_address_in_usb_hubs_tree parses it, so the
 * "LOCATION=" format must stay the same in both.
 */
#include "app/utils.h"

#include "core/common/errors.h"
#include "core/common/json.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSerialPortInfo>

#include <algorithm>
#include <regex>

namespace tarnis::app {

std::optional<rapidjson::Document> read_json(const std::optional<std::string>& path)
{
    if (!path || path->empty())
        return std::nullopt;
    return json::parse_file(*path);
}

namespace {

#ifdef __linux__
// The USB interface a tty hangs below, e.g. "1-1.2:1.0", from the device's sysfs path.
std::string usb_location_from_sysfs(const QString& port_name)
{
    // The canonical path follows the sysfs links to the real device folder and is empty when the
    // port has none. The loop tests for that because a QDir made from an empty path means the
    // current folder.
    QString device = QFileInfo(QStringLiteral("/sys/class/tty/%1/device").arg(port_name)).canonicalFilePath();
    static const QRegularExpression usb_interface(QStringLiteral("^\\d+-[\\d.]+:\\d+\\.\\d+$"));
    // Climbs from the device towards the root until a folder is named like a USB interface:
    // "1-1.2:1.0" matches, while its parent "1-1.2" has no colon part and does not.
    for (QDir dir(device); !device.isEmpty() && dir.absolutePath() != QStringLiteral("/");) {
        if (usb_interface.match(dir.dirName()).hasMatch())
            return dir.dirName().toStdString();
        if (!dir.cdUp())
            break;
    }
    return {};
}
#endif

}  // namespace

std::vector<SerialPortEntry> list_serial_ports()
{
    std::vector<SerialPortEntry> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        SerialPortEntry entry;
        entry.device = info.systemLocation().toStdString();
        std::string hwid;
        if (info.hasVendorIdentifier() && info.hasProductIdentifier()) {
            char ids[32];
            // The longest result is 21 characters plus the terminator, since both identifiers are
            // 16-bit and print as four digits.
            std::snprintf(ids, sizeof ids, "USB VID:PID=%04X:%04X", info.vendorIdentifier(), info.productIdentifier());
            hwid = ids;
            if (!info.serialNumber().isEmpty())
                hwid += " SER=" + info.serialNumber().toStdString();
        }
#ifdef __linux__
        std::string location = usb_location_from_sysfs(info.portName());
        if (!location.empty())
            hwid += (hwid.empty() ? "" : " ") + std::string("LOCATION=") + location;
#endif
        entry.hwid = hwid.empty() ? "n/a" : hwid;
        ports.push_back(entry);
    }
    return ports;
}

std::optional<std::string> get_port(const std::string& url)
{
    std::smatch m;
#if defined(_WIN32)
    static const std::regex pattern(R"(^com:\\\\.\\(.+)$)");
#elif defined(__linux__)
    static const std::regex pattern(R"(^com:///dev/(.+)$)");
#else
    return std::nullopt;
#endif
#if defined(_WIN32) || defined(__linux__)
    if (std::regex_match(url, m, pattern))
        return m[1].str();
    return std::nullopt;
#endif
}

std::optional<std::string> find_address_in_usb_hubs_tree(const std::string& url, const PortLister& ports)
{
    std::optional<std::string> port = get_port(url);
    if (!port)
        return std::nullopt;
    for (const SerialPortEntry& entry : ports()) {
        if (entry.device.find(*port) == std::string::npos)
            continue;
        // Takes everything up to a line break, so LOCATION has to remain the last item
        // list_serial_ports appends.
        static const std::regex location(R"(LOCATION=([^\n]+))");
        std::smatch m;
        if (std::regex_search(entry.hwid, m, location))
            return m[1].str();
        throw ValueError("No hub found in " + entry.hwid);
    }
    return std::nullopt;
}

MeasurerList sort_devices_by_usb_numbers(const MeasurerList& measurers, bool reverse, const PortLister& ports)
{
    std::vector<std::pair<std::string, std::shared_ptr<core::ivmeasurer::IVMeasurerBase>>> keyed;
    for (const auto& m : measurers) {
        std::optional<std::string> address = find_address_in_usb_hubs_tree(m->url, ports);
        // One measurer without an address leaves the whole list in its given order, as there is no
        // key to place it by.
        if (!address)
            return measurers;
        keyed.emplace_back(*address, m);
    }
    // Keys compare as text, so "1-1.10:1.0" comes before "1-1.2:1.0". Reversing swaps the operands
    // instead of negating the result, which keeps the ordering strict and leaves equal addresses
    // in input order.
    std::stable_sort(keyed.begin(), keyed.end(), [reverse](const auto& a, const auto& b) {
        return reverse ? b.first < a.first : a.first < b.first;
    });
    MeasurerList sorted;
    for (auto& k : keyed)
        sorted.push_back(k.second);
    return sorted;
}

}  // namespace tarnis::app
