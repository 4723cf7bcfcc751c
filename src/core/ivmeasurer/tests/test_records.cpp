#include "core/ivmeasurer/halmer/device.h"
#include "core/ivmeasurer/halmer/records.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tarnis::core::ivmeasurer::halmer;

TEST(TrevoRecords, EnumerationBitTestsAndConstants)
{
    CheckMeasurementStatusResponse r{};
    EXPECT_EQ(r.ready_status.measurement_complete(), 0);
    r.ready_status = 3;  // bit 0 set, other bits as well
    EXPECT_EQ(r.ready_status.measurement_complete(), 1);
    r.ready_status = 2;  // bit 0 clear
    EXPECT_EQ(r.ready_status.measurement_complete(), 0);
    EXPECT_EQ(r.ready_status.value, 2);

    GetDeviceRankResponse rank{};
    rank.rank = Rank::RANK_PRIMARY;
    EXPECT_EQ(rank.rank.rank_primary(), 1u);
    MeasurementSettingsRequest m{};
    m.current_sensor_mode = CurrentSensorMode::CURRENT_SENSE_MODE_I_HIGH;
    EXPECT_EQ(m.current_sensor_mode.current_sense_mode_i_mid(), 2u);  // 3 & 2
    EXPECT_EQ(m.current_sensor_mode.current_sense_mode_i_low(), 1u);  // 3 & 1
    EXPECT_EQ(NumberPoints::MIN_NUMBER_POINTS, 10u);
    EXPECT_EQ(NumberPoints::MAX_NUMBER_POINTS, 1000u);
    EXPECT_EQ(FRAME_SIZE, 25);
}

TEST(TrevoRecords, StartZeroFilledAndArraySettersFillFromTheStart)
{
    MeasurementSettingsRequest m{};
    const std::vector<uint8_t> zero(sizeof m, 0);
    EXPECT_EQ(std::memcmp(&m, zero.data(), sizeof m), 0);

    std::fill(std::begin(m.reserved1), std::end(m.reserved1), 0xAA);
    fill_array(m.reserved1, std::vector<int>{1, 2, 0x1FF});
    EXPECT_EQ(m.reserved1[0], 1);
    EXPECT_EQ(m.reserved1[2], 0xFF);  // low bits kept
    EXPECT_EQ(m.reserved1[3], 0);     // rest zeroed
    EXPECT_EQ(m.reserved1[18], 0);
    EXPECT_THROW(fill_array(m.reserved0, std::vector<int>(5, 1)), tarnis::ValueError);

    GetMeasurementResponse a{}, b{};
    b.current[24] = 1.5f;
    EXPECT_FALSE(same_record(a, b));
    a.current[24] = 1.5f;
    EXPECT_TRUE(same_record(a, b));
}
