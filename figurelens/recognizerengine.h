#pragma once

// The engine behind IRecognizer: a thin shell over the core that keeps every exception inside
// the plug-in.

#include "classifierbackend.h"
#include "irecognizer.h"

#include <memory>

namespace VX::Plugin {

class RecognizerCore;

class RecognizerEngine : public IRecognizer {
public:
    // Null backend: OpenCV's.
    explicit RecognizerEngine(std::unique_ptr<ClassifierBackend> backend = nullptr);
    ~RecognizerEngine() override;
    RecognizerEngine(const RecognizerEngine&) = delete;
    RecognizerEngine& operator=(const RecognizerEngine&) = delete;

    bool init(const std::string& modelFolder) override;
    void release() override;
    bool recognize(const StrokeInput& input, RecognizeResult& result) override;

private:
    std::unique_ptr<RecognizerCore> m_core;
};

} // namespace VX::Plugin
