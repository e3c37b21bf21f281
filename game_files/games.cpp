// Game files checked: the files and folders named listed, each game read and judged on its own
// bytes and looked up in the DATs, and a known-good one named after its entry.
#include "game_files.h"

#include "rom.h"
#include "direct.h"
#include "output.h"
#include "platform.h"

namespace {

// The game file's own extension in lower case (a file with a copier's header keeps .smc), or .sfc.
std::string game_extension(const std::string& path)
{
    const size_t name = path.find_last_of("/\\");
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (name != std::string::npos && dot < name))
        return ".sfc";
    std::string extension = path.substr(dot);
    for (char& c : extension)
        c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return extension;
}

} // namespace

ExitStatus list_game_files(const std::vector<const char*>& names, std::vector<std::string>* paths,
                           std::string* why)
{
    for (const char* named : names) {
        const InputFile input = look_at_input(named);
        if (input.state == InputState::Directory) {
            const std::vector<std::string> found = game_files_in(named);
            if (found.empty()) {
                *why = std::string(named) + " holds no game files (.sfc or .smc)";
                return ExitStatus::Usage;
            }
            paths->insert(paths->end(), found.begin(), found.end());
        } else if (!input.problem.empty()) {
            *why = input.problem;
            return ExitStatus::Usage;
        } else {
            paths->push_back(named);
        }
    }
    return ExitStatus::Done;
}

GameReport check_game(RomRun& run, const std::string& path)
{
    GameReport game;
    game.path = path;
    const GameFile file = read_game_file(path.c_str(), run.game_buffer.get());
    if (file.result != GameFileRead::Game) {
        game.problem = file.problem;
        return game;
    }
    game.copier_header = file.game.copier_header;
    game.size = file.game.size;
    game.judgement = judge_game(file.game.bytes, file.game.size);
    game.hashes = hash_rom(file.game.bytes, file.game.size);
    game.database = database_verdict(run.database, file.game.size, game.hashes);
    return game;
}

void rename_game(GameReport& game)
{
    const size_t slash = game.path.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? "" : game.path.substr(0, slash + 1);
    const std::string name = file_name_for_title(game.database.known_good, game_extension(game.path).c_str());
    if (host_same_name(game.path.c_str() + folder.size(), name.c_str()))
        return;
    const std::string target = folder + name;
    if (host_path_state(target.c_str()) != PathState::Free) {
        game.left = "not renamed, another file's name: " + name;
        return;
    }
    if (!host_place_file(game.path.c_str(), target.c_str(), false)) {
        game.left = "not renamed, " + std::string(host_last_error()) + ": " + name;
        return;
    }
    game.renamed = target;
}
