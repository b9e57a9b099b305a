#pragma once
// The GL texture names one owner generated, kept so that it frees exactly those: never a name
// another part of the program made, whatever order the driver hands names out in.
#include "common/KGL_GL.h"

#include <cstddef>
#include <vector>

class TextureNames {
public:
    // glGenTextures of `count` names into names[0..count), each one recorded.
    void Generate(GLsizei count, GLuint* names);
    // Deletes every recorded name on the current context and forgets them.
    void Free();
    const std::vector<GLuint>& Names() const { return made; }
    size_t Count() const { return made.size(); }

private:
    std::vector<GLuint> made;
};
