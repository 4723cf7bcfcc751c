#pragma once
// Start-up utilities: JSON file reading and the USB ordering of serial-port measurers.

#include "core/ivmeasurer/base.h"

#include <rapidjson/document.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnis::app {

/// Parsed content of the JSON file at `path` (read as UTF-8); nothing when `path` is absent or
/// empty. OSError / ValueError for unreadable or invalid files.
std::optional<rapidjson::Document> read_json(const std::optional<std::string>& path);

/// One serial port of the computer: its device name and a hardware-id text in which a USB
/// port's location follows "LOCATION=".
struct SerialPortEntry {
    std::string device;
    std::string hwid;
};

using PortLister = std::function<std::vector<SerialPortEntry>()>;

/// The serial ports of this computer (Linux: Qt's enumeration plus the USB location from sysfs).
std::vector<SerialPortEntry> list_serial_ports();

/// The port name in a measurer URL ("com:///dev/ttyACM0" -> "ttyACM0" on Linux,
/// "com:\\.\COM3" -> "COM3" on Windows), or nothing.
std::optional<std::string> get_port(const std::string& url);

/// The USB location of the port the URL names; nothing when the URL names no port or the port
/// is not enumerated; ValueError "No hub found in <hwid>" when the port has no location.
std::optional<std::string> find_address_in_usb_hubs_tree(const std::string& url,
                                                         const PortLister& ports = list_serial_ports);

using MeasurerList = std::vector<std::shared_ptr<core::ivmeasurer::IVMeasurerBase>>;

/// The measurers ordered by USB location (text order, stable), or the same sequence when any
/// measurer has no address.
MeasurerList sort_devices_by_usb_numbers(const MeasurerList& measurers, bool reverse = false,
                                         const PortLister& ports = list_serial_ports);

}  // namespace tarnis::app
