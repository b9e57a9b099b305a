/*
 * Each generated batch joins one list that Free deletes whole and empties, so a second Free does
 * nothing.
 */
#include "common/KGL_TextureNames.h"

void TextureNames::Generate(GLsizei count, GLuint* names)
{
    if (count <= 0)
        return;
    glGenTextures(count, names);
    made.insert(made.end(), names, names + count);
}

void TextureNames::Free()
{
    if (!made.empty())
        glDeleteTextures(static_cast<GLsizei>(made.size()), made.data());
    made.clear();
}
