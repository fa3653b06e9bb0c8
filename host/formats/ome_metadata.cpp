#include "ome_metadata.h"

#include <climits>
#include <cstring>
#include <unordered_set>

#if defined(KX_HAVE_EXPAT)
#include <expat.h>
#endif

namespace kxhost {

#if defined(KX_HAVE_EXPAT)

namespace {

struct OmeFiles {
    std::string ownName;
    int inTiffData = 0;  // depth inside TiffData elements, whose UUID names the file of their planes
    std::vector<std::string> files;
    std::unordered_set<std::string> seen;  // a plane per file of a long series names each file many times

    void add(const char* name)
    {
        if (name == nullptr || *name == '\0' || ownName == name) return;
        if (seen.insert(name).second) files.emplace_back(name);
    }
};

// "ome:TiffData" and "TiffData" alike: documents use the namespace with a prefix or as the default.
const char* localName(const char* name)
{
    const char* colon = std::strrchr(name, ':');
    return colon == nullptr ? name : colon + 1;
}

const char* attribute(const char** attributes, const char* wanted)
{
    for (; attributes[0] != nullptr; attributes += 2)
        if (std::strcmp(localName(attributes[0]), wanted) == 0) return attributes[1];
    return nullptr;
}

void XMLCALL startElement(void* data, const char* name, const char** attributes)
{
    auto* found = static_cast<OmeFiles*>(data);
    const char* local = localName(name);
    if (std::strcmp(local, "TiffData") == 0) ++found->inTiffData;
    if (std::strcmp(local, "UUID") == 0 && found->inTiffData > 0) found->add(attribute(attributes, "FileName"));
    // A file of a dataset whose metadata lies in a companion file says only that.
    if (std::strcmp(local, "BinaryOnly") == 0) found->add(attribute(attributes, "MetadataFile"));
}

void XMLCALL endElement(void* data, const char* name)
{
    auto* found = static_cast<OmeFiles*>(data);
    if (std::strcmp(localName(name), "TiffData") == 0 && found->inTiffData > 0) --found->inTiffData;
}

}  // namespace

std::vector<std::string> omeDatasetFiles(const std::string& description, const std::string& ownName)
{
    // Most descriptions are ImageJ's lines, a camera's text or binary bytes: only OME-XML is parsed.
    if (description.find("<OME") == std::string::npos && description.find(":OME") == std::string::npos) return {};
    if (description.size() > static_cast<std::size_t>(INT_MAX)) return {};
    OmeFiles found;
    found.ownName = ownName;
    const XML_Parser parser = XML_ParserCreate(nullptr);
    if (parser == nullptr) return {};
    XML_SetUserData(parser, &found);
    XML_SetElementHandler(parser, startElement, endElement);
    // A document that does not parse to its end still told what it names up to there.
    XML_Parse(parser, description.data(), static_cast<int>(description.size()), 1);
    XML_ParserFree(parser);
    return found.files;
}

#else

std::vector<std::string> omeDatasetFiles(const std::string&, const std::string&) { return {}; }

#endif

}  // namespace kxhost
