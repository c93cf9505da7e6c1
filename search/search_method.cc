/*
 * Two function tables give callers one way to search, whichever method the settings choose at that
 * moment.
 */
#include "search/search_method.hh"

#include "config/settings.hh"
#include "search/plain_search.hh"
#include "search/regex.hh"

const SearchMethod plain_method = {plain_prepare, plain_find_forward, plain_find_backward};
// regex_find takes no direction, so one function fills both slots and the direction reaches it
// through prepare.
const SearchMethod regex_method = {regex_prepare, regex_find, regex_find};

const SearchMethod& current_search_method() {
    return settings.regular_expressions ? regex_method : plain_method;
}

const char* search_message(int result) {
    switch (result) {
    case SEARCH_NO_SPACE: return "No expression space.";
    case SEARCH_NULL_IN_CLASS: return "Null value in C-class.";
    case SEARCH_RE_ERROR: return "RE error.";
    case SEARCH_TOO_COMPLEX: return "RE too complex.";
    default: return nullptr;
    }
}
