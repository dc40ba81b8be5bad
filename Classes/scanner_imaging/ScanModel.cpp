/*
 * Works out once, at construction, which centred part of the camera frame the view shows, and
 * cropRect() turns those shares into frame pixels.
 */
#include "ScanModel.h"

ScanModel::ScanModel(uint32_t screenWidth, uint32_t screenHeight, uint32_t meshFactor, uint32_t touchRadius,
    uint32_t textureWidth, uint32_t textureHeight)
    : m_screenWidth(screenWidth)
    , m_screenHeight(screenHeight)
    , m_meshFactor(meshFactor)
    , m_touchRadius(touchRadius)
    , m_textureWidth(textureWidth)
    , m_textureHeight(textureHeight)
{
    // A zero size keeps the defaults (factors 1, offsets 0), so cropRect() is the whole frame and
    // no division by zero happens.
    if (!screenWidth || !screenHeight || !textureWidth || !textureHeight)
        return;
    // Products in unsigned integers, divided as floats.
    if (float(screenWidth) / float(screenHeight) < float(textureWidth) / float(textureHeight)) {
        // View 300 x 400 and frame 640 x 480 give 144000 / 256000 = 0.5625 of the width, offset
        // 0.21875.
        m_texCoordFactorS = float(screenWidth * textureHeight) / float(screenHeight * textureWidth);
        m_texCoordOffsetS = (1 - m_texCoordFactorS) / 2;
    } else {
        m_texCoordFactorT = float(screenHeight * textureWidth) / float(screenWidth * textureHeight);
        m_texCoordOffsetT = (1 - m_texCoordFactorT) / 2;
    }
}

QRectF ScanModel::cropRect() const
{
    // For that example: (140, 0, 360, 480).
    return QRectF(m_texCoordOffsetS * m_textureWidth, m_texCoordOffsetT * m_textureHeight,
        m_texCoordFactorS * m_textureWidth, m_texCoordFactorT * m_textureHeight);
}
