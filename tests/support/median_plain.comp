#version 430 core
// The median filter in its plain form, the window size taken at run time: the fast
// program in src/shaders/median.comp must give the same bits.
#define WORK_GROUP_SIZE 32
layout(local_size_x = WORK_GROUP_SIZE, local_size_y = WORK_GROUP_SIZE, local_size_z = 1) in;

layout(binding = 0, rgba16f) uniform readonly image2D src_img;
layout(binding = 1, rgba16f) uniform writeonly image2D dst_img;
layout(binding = 2, rgba16f) uniform readonly image2D src_img2;
layout(binding = 3, rgba16f) uniform writeonly image2D dst_img2;

uniform int win_size = 3;

vec3 dat[9];
vec3 dat2[9];
int idx[9];
vec3 m_dat[9];
vec3 m_dat2[9];
int m_idx[9];

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    ivec2 last = imageSize(src_img) - ivec2(1);
    int h = win_size / 2;
    int n = win_size;
    int j = 0;
    for (int dy = -h; dy <= h; ++dy) {
        int i = 0;
        for (int dx = -h; dx <= h; ++dx) {
            ivec2 q = clamp(p + ivec2(dx, dy), ivec2(0), last);
            dat[i] = imageLoad(src_img, q).xyz;
            dat2[i] = imageLoad(src_img2, q).xyz;
            idx[i] = i;
            ++i;
        }
        for (int pass = 0; pass < n; ++pass) {
            for (int k = 0; k + 1 < n; ++k) {
                if (length(dat[idx[k + 1]]) < length(dat[idx[k]])) {
                    int t = idx[k];
                    idx[k] = idx[k + 1];
                    idx[k + 1] = t;
                }
            }
        }
        m_dat[j] = dat[idx[n / 2]];
        m_dat2[j] = dat2[idx[n / 2]];
        m_idx[j] = j;
        ++j;
    }
    for (int pass = 0; pass < n; ++pass) {
        for (int k = 0; k + 1 < n; ++k) {
            if (length(m_dat[m_idx[k + 1]]) < length(m_dat[m_idx[k]])) {
                int t = m_idx[k];
                m_idx[k] = m_idx[k + 1];
                m_idx[k + 1] = t;
            }
        }
    }
    imageStore(dst_img, p, vec4(m_dat[m_idx[n / 2]], 1.0));
    imageStore(dst_img2, p, vec4(m_dat2[m_idx[n / 2]], 1.0));
}
