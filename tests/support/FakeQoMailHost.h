#pragma once

#include "composer/core/QoMailCore.h"

#include <functional>
#include <string>
#include <vector>

// Records what the composer's rules ask its window to show; the message
// text is kept as lines, as the window's text area would hold them.
class FakeQoMailHost : public QoMailHost {
public:
    QoMailForm shown;
    std::vector<std::string> body;
    int renders = 0, startEditing = 0, closes = 0, height = 0;
    std::vector<std::string> captions;   // every caption shown, in order

    void Render(const QoMailForm& form) override
    {
        shown = form;
        ++renders;
        if (captions.empty() || captions.back() != form.Caption)
            captions.push_back(form.Caption);
    }
    void AppendBody(const std::vector<std::string>& lines) override
    {
        body.insert(body.end(), lines.begin(), lines.end());
    }
    std::vector<std::string> BodyLines() const override { return body; }
    void StartEditing() override { ++startEditing; }
    void SetHeight(int h) override { height = h; }
    void CloseWindow() override { ++closes; }
};
