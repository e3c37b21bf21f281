// The Logiqx XML form of DAT (<datafile>, or MAME's <mame> with <machine>s), through pugixml.
#include "forms.h"

#include <pugixml.hpp>

#include <cstring>

namespace {

bool named(const pugi::xml_node& node, const char* name)
{
    return std::strcmp(node.name(), name) == 0;
}

ptrdiff_t where(const pugi::xml_node& node)
{
    return node.offset_debug() < 0 ? 0 : node.offset_debug();
}

} // namespace

bool read_logiqx(char* text, size_t length, uint32_t file_index, DatFile* file,
                 std::vector<DatEntry>* entries, size_t* fault, std::string* problem)
{
    // In place, each element's text held in the element itself: the document of a whole
    // console's database stays a fraction of the file's size on top of it.
    pugi::xml_document document;
    const pugi::xml_parse_result parsed = document.load_buffer_inplace(
        text, length, pugi::parse_default | pugi::parse_embed_pcdata, pugi::encoding_utf8);
    if (!parsed) {
        *fault = size_t(parsed.offset);
        *problem = std::string("not well-formed XML: ") + parsed.description();
        return false;
    }
    const pugi::xml_node root = document.document_element();
    if (!named(root, "datafile") && !named(root, "mame")) {
        *fault = size_t(where(root));
        *problem = "XML whose root element is <" + std::string(root.name()) +
                   ">, not a Logiqx DAT's <datafile>";
        return false;
    }
    const pugi::xml_node header = root.child("header");
    file->name = header.child_value("name");
    file->version = header.child_value("version");

    for (const pugi::xml_node game : root.children()) {
        if (!named(game, "game") && !named(game, "machine"))
            continue;
        const pugi::xml_attribute name = game.attribute("name");
        if (!name) {
            *fault = size_t(where(game));
            *problem = std::string("a <") + game.name() + "> without a name";
            return false;
        }
        const std::string game_name = name.value();
        for (const pugi::xml_node rom : game.children("rom")) {
            const RomText fields{rom.attribute("name").value(),  rom.attribute("size").value(),
                                 rom.attribute("crc").value(),   rom.attribute("sha1").value(),
                                 rom.attribute("sha256").value(), rom.attribute("status").value()};
            if (!add_rom(game_name, fields, file_index, entries, problem)) {
                *fault = size_t(where(rom));
                return false;
            }
        }
    }
    return true;
}
