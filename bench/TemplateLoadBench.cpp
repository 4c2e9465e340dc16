// Reading a template whose bulk is one long attribute, against a template of
// the same size spread over many short attributes, measured in the same run:
// a reader that scans the long attribute again for every piece of the file
// grows with the square of its length, and the ratio shows it.

#include "BoundedXml.h"
#include "RatioReporter.h"
#include "TemplateDocument.h"

#include <benchmark/benchmark.h>
#include <wx/init.h>
#include <wx/xml/xml.h>

#include <cstdio>
#include <string>

namespace
{
// Just under the reader's size limit.
const std::size_t TemplateBytes = MaxXmlFileBytes - 64;

std::string Wrapped(const std::string& body)
{
    return "<root><background filename=\"\" type=\"0\"/><input type=\"CSV\"/>" + body +
           "<widgetList/></root>";
}

const std::string& OneLongAttribute()
{
    static const std::string text = [] {
        const std::string shell = Wrapped("<title string=\"\"/>");
        return Wrapped("<title string=\"" + std::string(TemplateBytes - shell.size(), 'v') + "\"/>");
    }();
    return text;
}

// The same number of bytes as sixteen-byte attributes of many elements,
// within the node limit.
const std::string& ManyShortAttributes()
{
    static const std::string text = [] {
        const std::string element = "<note a=\"vvvvvvvvvvvvvvvv\" b=\"vvvvvvvvvvvvvvvv\" c=\"vvvvvvvvvvvvvvvv\"/>";
        const std::string title = "<title string=\"\"/>";
        const std::size_t shell = Wrapped(title).size();
        std::string body = title;
        while (shell + (body.size() - title.size()) + element.size() <= TemplateBytes)
            body += element;
        const std::string text = Wrapped(body);
        return text.size() < TemplateBytes ? Wrapped(body + std::string(TemplateBytes - text.size(), ' ')) : text;
    }();
    return text;
}

void LoadOneLongAttribute(benchmark::State& state)
{
    for (auto _ : state)
    {
        wxXmlDocument document;
        benchmark::DoNotOptimize(LoadTemplateBytes(OneLongAttribute(), document));
    }
}
BENCHMARK(LoadOneLongAttribute)->Unit(benchmark::kMillisecond);

void LoadManyShortAttributes(benchmark::State& state)
{
    for (auto _ : state)
    {
        wxXmlDocument document;
        benchmark::DoNotOptimize(LoadTemplateBytes(ManyShortAttributes(), document));
    }
}
BENCHMARK(LoadManyShortAttributes)->Unit(benchmark::kMillisecond);
}

int main(int argc, char** argv)
{
    wxInitializer toolkit;
    benchmark::Initialize(&argc, argv);
    // The texts are made before anything is timed.
    OneLongAttribute();
    ManyShortAttributes();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("one %lu-byte attribute / the same bytes in short attributes: %.3gx\n",
                (unsigned long)OneLongAttribute().size(),
                reporter.Ratio("LoadOneLongAttribute", "LoadManyShortAttributes"));
    return 0;
}
