#pragma once

#include <memory>
#include <string>
#include <vector>

class TiXmlDocument;
class TiXmlElement;

// One weighted rectangle of a Haar feature, in cascade-window pixels.
struct HaarRect
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    float weight = 0.0f;
};

// One tree of a stage: a single node with its feature, threshold and two leaf values.
struct HaarTree
{
    float threshold = 0.0f;
    float leftValue = 0.0f;
    float rightValue = 0.0f;
    int rectCount = 0;
    HaarRect rects[3];
};

// The flat lists of a Haar cascade document that the detector uploads. parse() throws
// std::runtime_error naming the element when the document does not parse or lacks a part of
// the walk, and saying why when the text is one the XML library must not parse.
class HaarCascade
{
public:
    explicit HaarCascade(const std::string& xml);
    ~HaarCascade();

    bool parse();

    const std::vector<HaarTree>& trees() const { return cascadeTrees; }
    const std::vector<int>& stageTreeCounts() const { return cascadeStageTreeCounts; }
    const std::vector<float>& stageThresholds() const { return cascadeStageThresholds; }
    int stageCount() const { return cascadeStageCount; }
    int windowWidth() const { return cascadeWindowWidth; }
    int windowHeight() const { return cascadeWindowHeight; }

private:
    void parseSize(const TiXmlElement& size);
    void parseStage(const TiXmlElement& stage);
    void parseTree(const TiXmlElement& tree, HaarTree& record);
    int parseFeature(const TiXmlElement& feature, HaarTree& record);
    void parseRect(const TiXmlElement& element, HaarRect& rect);

    std::unique_ptr<TiXmlDocument> document;
    std::string textFault;
    int cascadeWindowWidth = 0;
    int cascadeWindowHeight = 0;
    int cascadeStageCount = 0;
    int treesBeforeStage = 0;
    std::vector<HaarTree> cascadeTrees;
    std::vector<int> cascadeStageTreeCounts;
    std::vector<float> cascadeStageThresholds;
};
