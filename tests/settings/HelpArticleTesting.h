#pragma once

#include <string>
#include <vector>

#include "settings/HelpArticle.h"

namespace skerro::test {

// The articles' ids, in their order.
inline std::vector<std::string> articleIds(const std::vector<HelpArticle>& articles) {
    std::vector<std::string> ids;
    for (const HelpArticle& article : articles) ids.push_back(article.id);
    return ids;
}

}  // namespace skerro::test
