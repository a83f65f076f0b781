/*
 * Extracts the text of an HTML page in two ways, through libxml2 and through Gumbo. Each parses
 * the page into a tree and walks it depth-first in document order with an explicit stack,
 * appending text nodes and skipping script and style subtrees. The libxml2 walk keeps runs of
 * siblings on the stack, while the Gumbo walk pushes each child. Text pieces are joined with no
 * separators.
 */
#include "bench/plaintext/HtmlPeers.h"

#include <gumbo.h>
#include <libxml/HTMLparser.h>

#include <cstring>
#include <vector>

namespace plaintext_bench {
namespace {

bool isHidden(const char* name)
{
    return std::strcmp(name, "script") == 0 || std::strcmp(name, "style") == 0;
}

}  // namespace

std::string libxml2Text(const std::string& html)
{
    // The flags make the parser recover from errors, stay silent and use no network, and the input
    // is read as UTF-8.
    htmlDocPtr doc = htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8",
                                    HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                                        HTML_PARSE_NONET);
    std::string text;
    // If parsing fails, the result is empty text.
    if (!doc)
        return text;
    // Each stack entry is the first node of a run of siblings that still have to be visited.
    std::vector<xmlNodePtr> pending{xmlDocGetRootElement(doc)};
    while (!pending.empty()) {
        xmlNodePtr node = pending.back();
        pending.pop_back();
        for (; node; node = node->next) {
            if (node->type == XML_TEXT_NODE && node->content) {
                text += reinterpret_cast<const char*>(node->content);
            } else if (node->type == XML_ELEMENT_NODE &&
                       !isHidden(reinterpret_cast<const char*>(node->name)) && node->children) {
                // The siblings wait while the children are walked, in document order.
                if (node->next)
                    pending.push_back(node->next);
                pending.push_back(node->children);
                // Breaking hands the rest of the run over to the stack entry pushed above, so the
                // children are visited before their later siblings.
                break;
            }
        }
    }
    xmlFreeDoc(doc);
    return text;
}

std::string gumboText(const std::string& html)
{
    GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size());
    std::string text;
    std::vector<const GumboNode*> pending{output->root};
    while (!pending.empty()) {
        const GumboNode* node = pending.back();
        pending.pop_back();
        // Whitespace-only nodes are kept too, so spacing between elements survives.
        if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE) {
            text += node->v.text.text;
        } else if (node->type == GUMBO_NODE_ELEMENT && node->v.element.tag != GUMBO_TAG_SCRIPT &&
                   node->v.element.tag != GUMBO_TAG_STYLE) {
            const GumboVector& children = node->v.element.children;
            // Children are pushed from last to first, so the first child is popped next and order
            // is preserved.
            for (unsigned i = children.length; i > 0; --i)
                pending.push_back(static_cast<const GumboNode*>(children.data[i - 1]));
        }
    }
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    return text;
}

}  // namespace plaintext_bench
