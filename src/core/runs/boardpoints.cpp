/*
 * Derives from a board what ties stored results to it: a SHA-256 hash of its pins and references,
 * a label per pin and the list of reference measurements. All of them walk elements and then pins
 * in the same order, so one index means the same pin in labels and references.
 */
#include "core/runs/boardpoints.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QFileInfo>

namespace tarnis::core::runs {

namespace el = core::elements;

// Element names and pin comments stay out of the hash, so renaming keeps it. Changing the order or
// type of a written field changes the hash of every board.
std::string plan_hash(const el::Board& board)
{
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setByteOrder(QDataStream::LittleEndian);
        out.setFloatingPointPrecision(QDataStream::DoublePrecision);
        for (const el::Element& element : board.elements)
            for (const el::PinPtr& pin : element.pins) {
                out << pin->x << pin->y;
                const el::Measurement* ref = pin->get_reference_measurement();
                // The flag byte marks whether reference data follows for this pin.
                out << static_cast<quint8>(ref != nullptr);
                if (!ref)
                    continue;
                const el::MeasurementSettings& s = ref->settings;
                out << static_cast<qint32>(s.sampling_rate) << s.internal_resistance << s.max_voltage
                    << static_cast<qint32>(s.probe_signal_frequency)
                    << static_cast<quint8>(s.precharge_delay.has_value()) << s.precharge_delay.value_or(0.0);
                // The length precedes the samples, so neighbouring fields cannot run together.
                out << static_cast<quint32>(ref->ivc.voltages.size());
                for (double v : ref->ivc.voltages)
                    out << v;
                for (double c : ref->ivc.currents)
                    out << c;
            }
    }
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
}

BoardIdentity board_identity(const el::Board& board, const std::string& file_path)
{
    return {QFileInfo(QString::fromStdString(file_path)).fileName().toStdString(), plan_hash(board)};
}

std::vector<PointLabel> point_labels(const el::Board& board)
{
    std::vector<PointLabel> labels;
    for (const el::Element& element : board.elements) {
        // Restarts per element: 2 and 3 pins give 1, 2, 1, 2, 3.
        int number = 1;
        for (const el::PinPtr& pin : element.pins)
            labels.push_back({element.name.value_or(std::string()), number++, pin->comment.value_or(std::string())});
    }
    return labels;
}

std::vector<const el::Measurement*> reference_measurements(const el::Board& board)
{
    // Pins without a reference keep a null entry, which preserves the indexes.
    std::vector<const el::Measurement*> refs;
    for (const el::Element& element : board.elements)
        for (const el::PinPtr& pin : element.pins)
            refs.push_back(pin->get_reference_measurement());
    return refs;
}

}  // namespace tarnis::core::runs
