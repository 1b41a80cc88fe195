#include "register/AddressMatcher.h"

#include "platform/Cp1251.h"

#include <cstring>

namespace talvis {

bool AddressMatcher::ask(QByteArrayView trimmed)
{
    cp1251::decodeInto(trimmed, text_);
    return matcher_.matches(text_);
}

bool AddressMatcher::matches(QByteArrayView fieldBytes)
{
    // The field as it reads: without its trailing blanks (or zeros).
    // Blanks eight at a time first: most of a wide field is padding.
    qsizetype end = fieldBytes.size();
    static constexpr char kBlanks[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    while (end >= 8 && std::memcmp(fieldBytes.data() + end - 8, kBlanks, 8) == 0)
        end -= 8;
    while (end > 0 && (fieldBytes[end - 1] == ' ' || fieldBytes[end - 1] == '\0'))
        --end;
    const QByteArrayView trimmed = fieldBytes.first(end);
    if (!repeats_.keeping())
        return ask(trimmed);
    if (!repeats_.stillWorthKeeping()) {
        answers_ = {};
        return ask(trimmed);
    }
    const std::string_view key(trimmed.data(), size_t(trimmed.size()));
    if (const auto known = answers_.find(key); known != answers_.end()) {
        repeats_.repeated();
        return known->second;
    }
    const bool answer = ask(trimmed);
    answers_.emplace(key, answer);
    return answer;
}

} // namespace talvis
