#include "fit/color_space.h"

#include <bit>
#include <cmath>

namespace vexlume {

namespace {

// (c / 255 + 0.055) / 1.055 raised to 2.4 (c / 255 / 12.92 at the foot), to 9 significant digits.
constexpr std::array<float, 256> kSrgbToLinear = {
    0.0f, 0.000303526984f, 0.000607053967f, 0.000910580951f, 0.00121410793f, 0.00151763492f, 0.0018211619f, 0.00212468888f,
    0.00242821587f, 0.00273174285f, 0.00303526984f, 0.00334653576f, 0.00367650732f, 0.00402471702f, 0.00439144204f, 0.00477695348f,
    0.0051815167f, 0.00560539162f, 0.00604883302f, 0.00651209079f, 0.00699541019f, 0.00749903204f, 0.00802319299f, 0.00856812562f,
    0.0091340587f, 0.00972121732f, 0.010329823f, 0.010960094f, 0.0116122452f, 0.0122864884f, 0.0129830323f, 0.013702083f,
    0.0144438436f, 0.0152085144f, 0.0159962934f, 0.0168073758f, 0.0176419545f, 0.0185002201f, 0.019382361f, 0.0202885631f,
    0.0212190104f, 0.0221738848f, 0.0231533662f, 0.0241576324f, 0.0251868596f, 0.0262412219f, 0.0273208916f, 0.0284260395f,
    0.0295568344f, 0.0307134437f, 0.0318960331f, 0.0331047666f, 0.0343398068f, 0.0356013149f, 0.0368894504f, 0.0382043716f,
    0.0395462353f, 0.0409151969f, 0.0423114106f, 0.0437350293f, 0.0451862044f, 0.0466650863f, 0.0481718242f, 0.049706566f,
    0.0512694584f, 0.052860647f, 0.0544802764f, 0.05612849f, 0.0578054302f, 0.0595112382f, 0.0612460542f, 0.0630100177f,
    0.0648032667f, 0.0666259386f, 0.0684781698f, 0.0703600957f, 0.0722718507f, 0.0742135684f, 0.0761853815f, 0.0781874218f,
    0.0802198203f, 0.0822827071f, 0.0843762115f, 0.086500462f, 0.0886555863f, 0.0908417112f, 0.0930589628f, 0.0953074666f,
    0.0975873471f, 0.0998987282f, 0.102241733f, 0.104616484f, 0.107023103f, 0.109461711f, 0.111932428f, 0.114435374f,
    0.116970668f, 0.119538428f, 0.122138772f, 0.124771818f, 0.12743768f, 0.130136477f, 0.132868322f, 0.13563333f,
    0.138431615f, 0.141263291f, 0.144128471f, 0.147027266f, 0.14995979f, 0.152926152f, 0.155926464f, 0.158960835f,
    0.162029376f, 0.165132195f, 0.1682694f, 0.171441101f, 0.174647404f, 0.177888416f, 0.181164244f, 0.184474995f,
    0.187820772f, 0.191201683f, 0.19461783f, 0.19806932f, 0.201556254f, 0.205078736f, 0.20863687f, 0.212230757f,
    0.2158605f, 0.2195262f, 0.223227957f, 0.226965874f, 0.230740049f, 0.234550582f, 0.238397574f, 0.242281122f,
    0.246201327f, 0.250158285f, 0.254152094f, 0.258182853f, 0.262250658f, 0.266355605f, 0.270497791f, 0.274677312f,
    0.278894263f, 0.28314874f, 0.287440838f, 0.29177065f, 0.296138271f, 0.300543794f, 0.304987314f, 0.309468923f,
    0.313988713f, 0.318546778f, 0.323143209f, 0.327778098f, 0.332451536f, 0.337163615f, 0.341914425f, 0.346704056f,
    0.3515326f, 0.356400144f, 0.36130678f, 0.366252596f, 0.37123768f, 0.376262123f, 0.381326011f, 0.386429434f,
    0.391572478f, 0.396755231f, 0.40197778f, 0.407240212f, 0.412542613f, 0.417885071f, 0.42326767f, 0.428690497f,
    0.434153636f, 0.439657174f, 0.445201195f, 0.450785783f, 0.456411023f, 0.462077f, 0.467783796f, 0.473531496f,
    0.479320183f, 0.48514994f, 0.49102085f, 0.496932995f, 0.502886458f, 0.508881321f, 0.514917665f, 0.520995573f,
    0.527115126f, 0.533276404f, 0.539479489f, 0.545724461f, 0.552011402f, 0.55834039f, 0.564711506f, 0.571124829f,
    0.57758044f, 0.584078418f, 0.590618841f, 0.597201788f, 0.603827339f, 0.610495571f, 0.617206562f, 0.623960392f,
    0.630757136f, 0.637596874f, 0.644479682f, 0.651405637f, 0.658374817f, 0.665387298f, 0.672443157f, 0.67954247f,
    0.686685312f, 0.693871761f, 0.701101892f, 0.70837578f, 0.715693501f, 0.723055129f, 0.73046074f, 0.737910409f,
    0.74540421f, 0.752942217f, 0.760524505f, 0.768151147f, 0.775822218f, 0.783537792f, 0.79129794f, 0.799102738f,
    0.806952258f, 0.814846572f, 0.822785754f, 0.830769877f, 0.838799012f, 0.846873232f, 0.854992608f, 0.863157213f,
    0.871367119f, 0.879622397f, 0.887923118f, 0.896269353f, 0.904661174f, 0.913098652f, 0.921581856f, 0.930110858f,
    0.938685728f, 0.947306537f, 0.955973353f, 0.964686248f, 0.97344529f, 0.98225055f, 0.991102097f, 1.0f,
};

// sRGB primaries with the D65 white (IEC 61966-2-1), rows X, Y, Z.
constexpr double kRgbToXyz[3][3] = {
    {0.4124, 0.3576, 0.1805}, {0.2126, 0.7152, 0.0722}, {0.0193, 0.1192, 0.9505}};
// Its inverse, worked out once to double precision.
constexpr double kXyzToRgb[3][3] = {
    {3.2406254773200533, -1.5372079722103185, -0.4986285986982477},
    {-0.9689307147293194, 1.8757560608852413, 0.04151752384295396},
    {0.05571012044551061, -0.2040210505984867, 1.0569959422543882}};
// The white: the rows' sums, so that linear (1, 1, 1) is L = 100, a = b = 0.
constexpr double kWhiteX = 0.4124 + 0.3576 + 0.1805;
constexpr double kWhiteY = 0.2126 + 0.7152 + 0.0722;
constexpr double kWhiteZ = 0.0193 + 0.1192 + 0.9505;

// CIELAB's f(t): cube root above (6/29)^3, the straight foot below.
constexpr double kLabEpsilon = 216.0 / 24389.0;
constexpr double kLabKappa = 24389.0 / 27.0;

double LabF(double t) { return t > kLabEpsilon ? CubeRoot(t) : (kLabKappa * t + 16.0) / 116.0; }
double LabFInverse(double f) {
  const double cube = f * f * f;
  return cube > kLabEpsilon ? cube : (116.0 * f - 16.0) / kLabKappa;
}

}  // namespace

float SrgbByteToLinear(uint8_t value) { return kSrgbToLinear[value]; }
const std::array<float, 256>& SrgbToLinearTable() { return kSrgbToLinear; }

const std::vector<float>& WideSrgbToLinearTable() {
  static const std::vector<float> table = [] {
    std::vector<float> values(65536);
    for (size_t i = 0; i < values.size(); ++i) {
      const double c = double(i) / 65535.0;
      values[i] = float(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
    }
    return values;
  }();
  return table;
}

uint8_t LinearToSrgbByte(float linear) {
  if (!(linear > 0.0f)) return 0;
  if (linear >= 1.0f) return 255;
  const double encoded =
      linear <= 0.0031308f ? 12.92 * linear : 1.055 * std::pow(static_cast<double>(linear), 1.0 / 2.4) - 0.055;
  return static_cast<uint8_t>(std::lround(encoded * 255.0));
}

LinearRgb ColorValueToLinear(ColorValue color) {
  return {kSrgbToLinear[color & 0xFF], kSrgbToLinear[(color >> 8) & 0xFF], kSrgbToLinear[(color >> 16) & 0xFF]};
}

double CubeRoot(double x) {
  if (x == 0.0 || !std::isfinite(x)) return x;
  const bool negative = x < 0.0;
  const double magnitude = negative ? -x : x;
  // A first guess within a few per cent: a third of the exponent, taken from the bits.
  uint64_t bits = std::bit_cast<uint64_t>(magnitude);
  bits = bits / 3 + 0x2A9F7893782DA1CEull;
  double root = std::bit_cast<double>(bits);
  // Newton steps for r^3 = x; each squares the relative error, five are more than enough.
  for (int step = 0; step < 5; ++step) root = root - (root * root * root - magnitude) / (3.0 * root * root);
  return negative ? -root : root;
}

XyzColor LinearToXyz(LinearRgb color) {
  const double r = color.Red, g = color.Green, b = color.Blue;
  return {kRgbToXyz[0][0] * r + kRgbToXyz[0][1] * g + kRgbToXyz[0][2] * b,
          kRgbToXyz[1][0] * r + kRgbToXyz[1][1] * g + kRgbToXyz[1][2] * b,
          kRgbToXyz[2][0] * r + kRgbToXyz[2][1] * g + kRgbToXyz[2][2] * b};
}

LabColor XyzToLab(const XyzColor& color) {
  const double fx = LabF(color.X / kWhiteX), fy = LabF(color.Y / kWhiteY), fz = LabF(color.Z / kWhiteZ);
  return {static_cast<float>(116.0 * fy - 16.0), static_cast<float>(500.0 * (fx - fy)),
          static_cast<float>(200.0 * (fy - fz))};
}

LabColor LinearToLab(LinearRgb color) { return XyzToLab(LinearToXyz(color)); }

LinearRgb LabToLinear(LabColor color) {
  const double fy = (color.Lightness + 16.0) / 116.0;
  const double fx = fy + color.A / 500.0;
  const double fz = fy - color.B / 200.0;
  return XyzToLinear({LabFInverse(fx) * kWhiteX, LabFInverse(fy) * kWhiteY, LabFInverse(fz) * kWhiteZ});
}

LinearRgb XyzToLinear(const XyzColor& color) {
  const double x = color.X, y = color.Y, z = color.Z;
  return {static_cast<float>(kXyzToRgb[0][0] * x + kXyzToRgb[0][1] * y + kXyzToRgb[0][2] * z),
          static_cast<float>(kXyzToRgb[1][0] * x + kXyzToRgb[1][1] * y + kXyzToRgb[1][2] * z),
          static_cast<float>(kXyzToRgb[2][0] * x + kXyzToRgb[2][1] * y + kXyzToRgb[2][2] * z)};
}

OklabColor LinearToOklab(LinearRgb color) {
  const double r = color.Red, g = color.Green, b = color.Blue;
  const double l = CubeRoot(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
  const double m = CubeRoot(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
  const double s = CubeRoot(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
  return {static_cast<float>(0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s),
          static_cast<float>(1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s),
          static_cast<float>(0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s)};
}

LinearRgb OklabToLinear(OklabColor color) {
  const double lightness = color.Lightness, a = color.A, b = color.B;
  const double l = lightness + 0.3963377774 * a + 0.2158037573 * b;
  const double m = lightness - 0.1055613458 * a - 0.0638541728 * b;
  const double s = lightness - 0.0894841775 * a - 1.2914855480 * b;
  const double l3 = l * l * l, m3 = m * m * m, s3 = s * s * s;
  return {static_cast<float>(4.0767416621 * l3 - 3.3077115913 * m3 + 0.2309699292 * s3),
          static_cast<float>(-1.2684380046 * l3 + 2.6097574011 * m3 - 0.3413193965 * s3),
          static_cast<float>(-0.0041960863 * l3 - 0.7034186147 * m3 + 1.7076147010 * s3)};
}

}  // namespace vexlume
