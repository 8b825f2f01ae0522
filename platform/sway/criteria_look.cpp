/*
 * Asks sway about one container with a row of nop commands, each under its own criterion, and sees
 * which of them succeed. The outcomes are read by position: floating, tiling, then one for each
 * workspace in `among`. Names that would break the quoting are refused before anything is sent.
 */
#include "platform/sway/criteria_look.h"

#include <cctype>

namespace vantorel::sway {

bool criteriaCanName(const std::string& workspaceName) {
    return workspaceName.find_first_of("\"\\") == std::string::npos;
}

std::string exactly(const std::string& name) {
    std::string out = "^";
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        // ASCII other than letters and digits may have a meaning in the expression, so "1:web"
        // becomes ^1\:web$. Bytes from 0x80 up belong to UTF-8 characters and stay whole.
        if (u < 0x80 && !std::isalnum(u))
            out += '\\';
        out += c;
    }
    return out + "$";
}

std::optional<CriteriaLook> lookThroughCriteria(SwayConnection& conn, uint32_t id,
                                                const std::vector<Workspace>& among) {
    const std::string con = "[con_id=" + std::to_string(id);
    std::string commands = con + " floating] nop; " + con + " tiling] nop";
    for (const Workspace& ws : among) {
        if (!criteriaCanName(ws.name))
            return std::nullopt;
        commands += "; " + con + " workspace=\"" + exactly(ws.name) + "\"] nop";
    }
    const auto answer = conn.request(MessageType::runCommand, commands);
    const std::optional<std::vector<CommandOutcome>> outcomes =
        answer ? commandOutcomes(answer.value()) : std::nullopt;
    // Any other number of outcomes would put the positions used below out of step.
    if (!outcomes || outcomes->size() != among.size() + 2)
        return std::nullopt;
    std::vector<bool> matched;
    CriteriaLook look;
    for (const CommandOutcome& outcome : *outcomes) {
        matched.push_back(outcome.success);
        if (!outcome.success && look.error.empty())
            look.error = outcome.error;
    }
    const bool floating = matched[0], tiling = matched[1];
    if (floating && tiling) {
        look.kind = CriteriaLook::Kind::container;
        return look;
    }
    if (!floating && !tiling) {
        look.kind = CriteriaLook::Kind::unknown;
        return look;
    }
    look.kind = CriteriaLook::Kind::view;
    look.floating = floating;
    // For a view one of the first two commands has to fail, so its error text says nothing.
    look.error.clear();
    for (size_t i = 0; i < among.size(); ++i)
        if (matched[i + 2])
            look.on.push_back(among[i].id);
    return look;
}

} // namespace vantorel::sway
