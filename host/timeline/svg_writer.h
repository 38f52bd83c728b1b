// A small writer of SVG text: elements with their attributes, text escaped for XML, numbers
// in one short shape. It knows nothing of what is drawn.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace timeline {

using Attributes = std::vector<std::pair<std::string_view, std::string>>;

// A coordinate or length with one decimal ("12.5").
std::string number(double value);

// Text with &, <, > and " written as XML entities.
std::string xml_escape(std::string_view text);

class SvgWriter {
  public:
    // The document's root element, sized in pixels with a viewBox of the same size.
    SvgWriter(double width, double height);

    void open(std::string_view name, const Attributes& attributes = {});
    void close();
    // An element with no children.
    void leaf(std::string_view name, const Attributes& attributes);
    // An element that holds only text.
    void text_element(std::string_view name, const Attributes& attributes, std::string_view text);
    // A tooltip for the element that is open.
    void title(std::string_view text) { text_element("title", {}, text); }

    // The document, with every open element closed.
    std::string finish();

  private:
    void start_tag(std::string_view name, const Attributes& attributes);

    std::string out_;
    std::vector<std::string_view> open_;
};

}  // namespace timeline
