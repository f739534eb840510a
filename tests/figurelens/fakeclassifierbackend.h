#pragma once

// A classifier backend whose answers the test scripts: the scores of every pass, failures and
// exceptions at each step. The script is shared, so the test changes it while the engine owns
// the backend.

#include "figurelens/classifierbackend.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace VX::Test {

struct BackendScript {
    enum class Outcome { Ok, Fail, Throw };
    Outcome load = Outcome::Ok;
    Outcome prepare = Outcome::Ok;
    Outcome run = Outcome::Ok;
    // What every pass answers; a row of scores by default.
    cv::Mat output = scores({0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.4f});

    // Seen by the backend.
    std::vector<std::string> loadedPaths;
    std::vector<cv::Mat> inputs;
    int unloads = 0;

    static cv::Mat scores(const std::vector<float>& values)
    {
        return cv::Mat(1, int(values.size()), CV_32F, const_cast<float*>(values.data())).clone();
    }
};

class FakeClassifierBackend : public VX::Plugin::ClassifierBackend {
public:
    explicit FakeClassifierBackend(std::shared_ptr<BackendScript> script) : m_script(std::move(script)) {}

    bool load(const std::string& path) override
    {
        m_script->loadedPaths.push_back(path);
        return act(m_script->load);
    }
    bool prepare() override { return act(m_script->prepare); }
    bool run(const cv::Mat& input, cv::Mat& output) override
    {
        m_script->inputs.push_back(input.clone());
        if (!act(m_script->run))
            return false;
        output = m_script->output.clone();
        return true;
    }
    void unload() override { ++m_script->unloads; }

private:
    static bool act(BackendScript::Outcome outcome)
    {
        if (outcome == BackendScript::Outcome::Throw)
            throw std::runtime_error("scripted failure");
        return outcome == BackendScript::Outcome::Ok;
    }

    std::shared_ptr<BackendScript> m_script;
};

} // namespace VX::Test
