// Any bytes as an input description of the type the first byte picks.

#include "FuzzToolkit.h"
#include "InputDescription.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    StartToolkitOnce();
    if (size < 1)
        return 0;
    const int inputType = data[0] % 5;
    std::vector<InputField> fields;
    InputFrame frame;
    ReadDescriptionBytes(inputType, std::string(reinterpret_cast<const char*>(data + 1), size - 1), fields, &frame);
    return 0;
}
