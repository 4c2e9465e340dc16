// The module simulator's Modbus mode, read the way a Modbus panel reads it:
// one register per record of the shipped Modbus description.

#include "FormulaEvaluator.h"
#include "InputDescription.h"
#include "SimulatorProcess.h"

#include "modbus.h"
#include "quorvel.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <cerrno>
#include <string>
#include <vector>

namespace
{

std::string Reason(int reason)
{
    return std::to_string(reason) + " (" + modbus_strerror(reason) + ")";
}

struct SimulatorLink
{
    // Starts the simulator in Modbus mode; when it reports port 0 it did not start, so ctx stays
    // null and connected stays false, which each test checks through Port() before using ctx.
    SimulatorLink() : simulator({"--mode", "modbus"})
    {
        if (simulator.Port() == 0)
            return;
        ctx = modbus_new_tcp("127.0.0.1", simulator.Port());
        connected = modbus_connect(ctx) == 0;
    }
    ~SimulatorLink()
    {
        modbus_close(ctx);
        modbus_free(ctx);
    }

    SimulatorProcess simulator;
    modbus_t* ctx = nullptr;
    bool connected = false;
};
}

TEST(ModuleSimulatorModbus, ServesTheDemoSignalsWhereTheDescriptionReadsThem)
{
    std::vector<InputField> fields;
    ASSERT_EQ(ReadDescriptionFile(INPUT_MODBUS, wxString(VELQUIN_DATA_DIR) + "/input_modbus.xml", fields, nullptr),
              DESCRIPTION_READ);
    // The ranges table below holds one entry per record in the same order, so this count keeps
    // ranges[i] in bounds.
    ASSERT_EQ(fields.size(), 7u);

    SimulatorLink link;
    ASSERT_NE(link.simulator.Port(), 0) << "the simulator did not start";
    ASSERT_TRUE(link.connected) << Reason(errno);

    // The demo engine's ranges, as each record's formula shows them.
    struct Range
    {
        double low;
        double high;
    };
    const Range ranges[] = {{60, 100}, {0, 6000}, {0.9, 4.3}, {30, 160}, {12.7, 14.1}, {0, 1}, {0, 2}};
    for (size_t i = 0; i < fields.size(); ++i)
    {
        const InputField& field = fields[i];
        // Each record names its own slave id, so the id is set again before every read.
        ASSERT_EQ(modbus_set_slave(link.ctx, field.slaveId), 0);
        uint16_t raw = 0;
        // Function 4 reads an input register; any other function code reads a holding register,
        // one register in both cases.
        const int read = field.function == 4 ? modbus_read_input_registers(link.ctx, field.address, 1, &raw)
                                             : modbus_read_registers(link.ctx, field.address, 1, &raw);
        ASSERT_EQ(read, 1) << field.name << ": " << Reason(errno);
        // A record without a formula is checked as the raw register value; otherwise the formula
        // turns the raw value into the shown one first.
        const double shown = field.formula.empty() ? raw : EvaluateFormulaOnce(field.formula, raw);
        EXPECT_GE(shown, ranges[i].low) << field.name;
        EXPECT_LE(shown, ranges[i].high) << field.name;
    }
}

TEST(ModuleSimulatorModbus, SkipsARequestWithABadCrcAndServesTheNext)
{
    SimulatorLink link;
    ASSERT_NE(link.simulator.Port(), 0) << "the simulator did not start";
    ASSERT_TRUE(link.connected) << Reason(errno);
    // Written straight to the socket, past libmodbus, so the simulator receives these bytes with a
    // zero checksum.
    const uint8_t corrupted[] = {1, 6, 0, 21, 0, 9, 0x00, 0x00};
    // MSG_NOSIGNAL makes a closed peer give an error instead of a SIGPIPE that would end the test.
    ASSERT_EQ(send(modbus_get_socket(link.ctx), corrupted, sizeof corrupted, MSG_NOSIGNAL), 8);

    // An answer to the corrupted request would be taken as this one's.
    uint16_t value = 0xEEEE;
    ASSERT_EQ(modbus_read_registers(link.ctx, 21, 1, &value), 1) << Reason(errno);
    EXPECT_EQ(value, 0) << "the corrupted write must not be stored";
}
