#ifndef QUORVEL_TEST_FRAMES_H
#define QUORVEL_TEST_FRAMES_H

// Messages and frames for the message-layer tests: records on the heap,
// frames written out from hexadecimal text or built from their fields.

#include "quorvel_message.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

struct MessageDeleter
{
    void operator()(QUORVEL_COMMAND_MSG* message) const { quorvel_msg_free(message); }
};
using MessagePtr = std::unique_ptr<QUORVEL_COMMAND_MSG, MessageDeleter>;

inline MessagePtr NewMessage()
{
    return MessagePtr(quorvel_msg_new());
}

// "53 54 00 01" -> {0x53, 0x54, 0x00, 0x01}; blanks are ignored.
inline std::vector<uint8_t> Bytes(const std::string& hex)
{
    std::vector<uint8_t> bytes;
    std::string digits;
    for (char character : hex)
        if (character != ' ')
            digits += character;
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        bytes.push_back(uint8_t(std::strtoul(digits.substr(i, 2).c_str(), nullptr, 16)));
    return bytes;
}

inline std::vector<uint8_t> PaddedText(const std::string& text, size_t size)
{
    std::vector<uint8_t> bytes(size, 0);
    for (size_t i = 0; i < text.size() && i < size; ++i)
        bytes[i] = uint8_t(text[i]);
    return bytes;
}

inline std::vector<uint8_t> Serialized(const QUORVEL_COMMAND_MSG& message)
{
    std::vector<uint8_t> frame(size_t(quorvel_msg_data_length(&message)) + QUORVEL_MSG_FRAME_OVERHEAD);
    uint16_t length = 0;
    quorvel_msg_serialize(&message, frame.data(), &length);
    frame.resize(length);
    return frame;
}

// A received reply as the parser would leave it: header, data, nothing else.
inline void FillReply(QUORVEL_COMMAND_MSG* message, const std::vector<uint8_t>& data)
{
    quorvel_msg_init(message, 1, 0, ACTION_READ);
    message->dataLength[0] = uint8_t(data.size() >> 8);
    message->dataLength[1] = uint8_t(data.size() & 0xFF);
    for (size_t i = 0; i < data.size(); ++i)
        message->data[i] = data[i];
}

// A whole wire frame; crcFlip spoils the checksum.
inline std::vector<uint8_t> WireFrame(uint16_t counter, uint8_t dest, uint16_t action,
                                      const std::vector<uint8_t>& data, uint16_t crcFlip = 0)
{
    std::vector<uint8_t> frame = {'S', 'T', uint8_t(counter >> 8), uint8_t(counter), dest,
                                  uint8_t(data.size() >> 8), uint8_t(data.size()), uint8_t(action >> 8),
                                  uint8_t(action)};
    frame.insert(frame.end(), data.begin(), data.end());
    const uint16_t crc = uint16_t(quorvel_crc16_long(frame.data(), frame.size()) ^ crcFlip);
    frame.push_back(uint8_t(crc >> 8));
    frame.push_back(uint8_t(crc & 0xFF));
    frame.push_back('E');
    frame.push_back('N');
    return frame;
}

#endif
